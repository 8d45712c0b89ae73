/*
 * Turns a json::Value tree into compact JSON text appended to a caller's string. write dispatches
 * on the value's variant with a local visitor and recurses into arrays and objects. The public
 * helpers write_string, write_int, write_bool and write_null are the leaves, and to_string runs
 * write into a fresh buffer. Strings are copied in runs between escaped bytes, so a stretch of
 * plain text is appended with one call.
 */
#include "platform/json/writer.h"

#include <cmath>

namespace json {
namespace {

// A double that JSON cannot hold (NaN, infinities) is written as null.
void write_double(double x, std::string& out) {
    // NaN and both infinities fail isfinite. Finite values go through format_double, so 1.0 comes
    // out as "1.0" and 1e20 in mantissa-exponent form.
    if (std::isfinite(x)) {
        out += format_double(x);
    } else {
        write_null(out);
    }
}

}  // namespace

void write_string(std::string_view text, std::string& out) {
    static constexpr char hex[] = "0123456789abcdef";
    out += '"';
    std::size_t plain_from = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        // Only bytes below 0x20, the double quote and the backslash need escaping. Bytes from 0x80
        // up pass through, so UTF-8 sequences are copied unchanged.
        if (byte >= 0x20 && byte != '"' && byte != '\\') continue;
        // Flushes the unescaped run before this byte; moving plain_from past i keeps the escaped
        // byte itself out of the next run.
        out.append(text, plain_from, i - plain_from);
        plain_from = i + 1;
        switch (byte) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                out += "\\u00";
                out += hex[byte >> 4];
                out += hex[byte & 0xF];
        }
    }
    // Copies the tail after the last escape, or the whole text when nothing needed escaping.
    out.append(text, plain_from);
    out += '"';
}

void write_int(std::int64_t n, std::string& out) {
    out += std::to_string(n);
}

void write_bool(bool b, std::string& out) {
    out += b ? "true" : "false";
}

void write_null(std::string& out) {
    out += "null";
}

void write(const Value& value, std::string& out) {
    struct Write {
        std::string& out;
        void operator()(std::nullptr_t) const { write_null(out); }
        void operator()(bool b) const { write_bool(b, out); }
        void operator()(std::int64_t n) const { write_int(n, out); }
        // Unsigned numbers have their own branch, so values above INT64_MAX are printed in full
        // rather than passed to write_int.
        void operator()(std::uint64_t n) const { out += std::to_string(n); }
        void operator()(double x) const { write_double(x, out); }
        void operator()(const std::string& s) const { write_string(s, out); }
        void operator()(const Array& items) const {
            out += '[';
            for (std::size_t i = 0; i < items.size(); ++i) {
                if (i != 0) out += ',';
                write(items[i], out);
            }
            out += ']';
        }
        void operator()(const Object& members) const {
            out += '{';
            bool first = true;
            // Object is a std::map, so each key appears once and keys come out in byte order.
            for (const auto& [key, member] : members) {
                if (!first) out += ',';
                first = false;
                write_string(key, out);
                out += ':';
                write(member, out);
            }
            out += '}';
        }
    };
    std::visit(Write{out}, value.storage());
}

std::string to_string(const Value& value) {
    std::string out;
    write(value, out);
    return out;
}

}  // namespace json
