// The basic URL parser as the URL Standard writes it: one state machine over the input's bytes.
// Every byte from 0x80 up belongs to a multi-byte UTF-8 sequence and is never a delimiter, so
// walking bytes instead of code points changes no decision, and percent-encoding byte by byte is
// the Standard's "UTF-8 percent-encode".
#include <cstddef>
#include <cstdint>

#include "platform/text/ascii.h"
#include "platform/text/text.h"
#include "platform/url/host.h"
#include "platform/url/percent_encode.h"
#include "platform/url/record.h"

namespace url {
namespace {

constexpr int EOF_CODE_POINT = -1;

enum class State {
    SchemeStart,
    Scheme,
    NoScheme,
    SpecialRelativeOrAuthority,
    PathOrAuthority,
    Relative,
    RelativeSlash,
    SpecialAuthoritySlashes,
    SpecialAuthorityIgnoreSlashes,
    Authority,
    Host,
    Port,
    File,
    FileSlash,
    FileHost,
    PathStart,
    Path,
    OpaquePath,
    Query,
    Fragment,
};

// "A special scheme is a scheme listed in the first column of the following table. A default port
// is a special scheme's optional corresponding port."
struct SpecialScheme {
    std::string_view scheme;
    std::optional<std::uint16_t> default_port;
};
constexpr SpecialScheme SPECIAL_SCHEMES[] = {
    {"ftp", 21}, {"file", std::nullopt}, {"http", 80}, {"https", 443}, {"ws", 80}, {"wss", 443},
};

const SpecialScheme* find_special(std::string_view scheme) {
    for (const SpecialScheme& special : SPECIAL_SCHEMES) {
        if (special.scheme == scheme) return &special;
    }
    return nullptr;
}

// "A Windows drive letter is two code points, of which the first is an ASCII alpha and the second
// is either U+003A (:) or U+007C (|). A normalized Windows drive letter is a Windows drive letter
// of which the second code point is U+003A (:)."
bool is_windows_drive_letter(std::string_view text) {
    return text.size() == 2 && text::is_ascii_alpha(static_cast<unsigned char>(text[0])) &&
           (text[1] == ':' || text[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view text) {
    return is_windows_drive_letter(text) && text[1] == ':';
}

// "A string starts with a Windows drive letter if all of the following are true: its length is
// greater than or equal to 2; its first two code points are a Windows drive letter; its length is
// 2 or its third code point is U+002F (/), U+005C (\), U+003F (?), or U+0023 (#)."
bool starts_with_windows_drive_letter(std::string_view text) {
    if (text.size() < 2 || !is_windows_drive_letter(text.substr(0, 2))) return false;
    if (text.size() == 2) return true;
    const char third = text[2];
    return third == '/' || third == '\\' || third == '?' || third == '#';
}

// "A single-dot URL path segment is a URL path segment that is "." or an ASCII case-insensitive
// match for "%2e"."
bool is_single_dot_segment(std::string_view segment) {
    return segment == "." || text::same_ignoring_ascii_case(segment, "%2e");
}

// "A double-dot URL path segment is a URL path segment that is ".." or an ASCII case-insensitive
// match for ".%2e", "%2e.", or "%2e%2e"."
bool is_double_dot_segment(std::string_view segment) {
    return segment == ".." || text::same_ignoring_ascii_case(segment, ".%2e") ||
           text::same_ignoring_ascii_case(segment, "%2e.") ||
           text::same_ignoring_ascii_case(segment, "%2e%2e");
}

// "To shorten a url's path: ... If url's scheme is "file", path's size is 1, and path[0] is a
// normalized Windows drive letter, then return. Remove path's last item, if any."
void shorten_path(Record& url) {
    if (url.scheme == "file" && url.path.size() == 1 &&
        is_normalized_windows_drive_letter(url.path[0]))
        return;
    if (!url.path.empty()) url.path.pop_back();
}

// "Remove any leading and trailing C0 control or space from input. Remove all ASCII tab or
// newline from input." Input that is not UTF-8 is read as UTF-8 with U+FFFD for each bad sequence.
std::string preprocess(std::string_view raw) {
    std::string decoded;
    if (!text::is_valid_utf8(raw)) {
        decoded = text::decode_utf8_lossy(raw);
        raw = decoded;
    }
    while (!raw.empty() && static_cast<unsigned char>(raw.front()) <= 0x20) raw.remove_prefix(1);
    while (!raw.empty() && static_cast<unsigned char>(raw.back()) <= 0x20) raw.remove_suffix(1);
    std::string input;
    input.reserve(raw.size());
    for (char c : raw) {
        if (c != '\t' && c != '\n' && c != '\r') input += c;
    }
    return input;
}

class Parser {
  public:
    Parser(std::string input, const Record* base) : input_(std::move(input)), base_(base) {}

    std::expected<Record, ParseError> run();

  private:
    int c() const {
        return pointer_ < size()
                   ? static_cast<unsigned char>(input_[static_cast<std::size_t>(pointer_)])
                   : EOF_CODE_POINT;
    }
    std::ptrdiff_t size() const { return static_cast<std::ptrdiff_t>(input_.size()); }
    // "The remaining is the code points after c."
    std::string_view remaining() const {
        const std::size_t start = static_cast<std::size_t>(pointer_ + 1);
        return start < input_.size() ? std::string_view(input_).substr(start) : std::string_view();
    }
    // The code point substring from pointer to the end of the input.
    std::string_view rest() const {
        return pointer_ < size()
                   ? std::string_view(input_).substr(static_cast<std::size_t>(pointer_))
                   : std::string_view();
    }
    bool special() const { return special_ != nullptr; }
    void set_scheme(std::string scheme) {
        url_.scheme = std::move(scheme);
        special_ = find_special(url_.scheme);
    }
    // Set url's query to the empty string and state to query state.
    void start_query() {
        url_.query = std::string();
        state_ = State::Query;
    }
    // Set url's fragment to the empty string and state to fragment state.
    void start_fragment() {
        url_.fragment = std::string();
        state_ = State::Fragment;
    }
    void copy_authority_from_base() {
        url_.username = base_->username;
        url_.password = base_->password;
        url_.host = base_->host;
        url_.port = base_->port;
    }

    std::string input_;
    const Record* base_;
    Record url_;
    const SpecialScheme* special_ = nullptr;
    State state_ = State::SchemeStart;
    std::string buffer_;
    bool at_sign_seen_ = false;
    bool inside_brackets_ = false;
    bool password_token_seen_ = false;
    std::ptrdiff_t pointer_ = 0;
};

std::expected<Record, ParseError> Parser::run() {
    // "Keep running the following state machine by switching on state. If after a run pointer
    // points to the EOF code point, go to the next step. Otherwise, increase pointer by 1 and
    // continue with the state machine."
    for (;;) {
        const int c = this->c();
        switch (state_) {
            case State::SchemeStart:
                // "If c is an ASCII alpha, append c, lowercased, to buffer, and set state to scheme
                // state. Otherwise, set state to no scheme state and decrease pointer by 1."
                if (text::is_ascii_alpha(c)) {
                    buffer_ += text::ascii_lower(static_cast<char>(c));
                    state_ = State::Scheme;
                } else {
                    state_ = State::NoScheme;
                    --pointer_;
                }
                break;

            case State::Scheme:
                // "If c is an ASCII alphanumeric, U+002B (+), U+002D (-), or U+002E (.), append c,
                // lowercased, to buffer."
                if (text::is_ascii_alpha(c) || text::is_ascii_digit(c) || c == '+' || c == '-' ||
                    c == '.') {
                    buffer_ += text::ascii_lower(static_cast<char>(c));
                }
                // "Otherwise, if c is U+003A (:), then:"
                else if (c == ':') {
                    // "Set url's scheme to buffer. Set buffer to the empty string."
                    set_scheme(std::move(buffer_));
                    buffer_.clear();
                    // "If url's scheme is "file", then ... set state to file state."
                    if (url_.scheme == "file") {
                        state_ = State::File;
                    }
                    // "Otherwise, if url is special, base is non-null, and base's scheme is url's
                    // scheme: ... set state to special relative or authority state."
                    else if (special() && base_ != nullptr && base_->scheme == url_.scheme) {
                        state_ = State::SpecialRelativeOrAuthority;
                    }
                    // "Otherwise, if url is special, set state to special authority slashes state."
                    else if (special()) {
                        state_ = State::SpecialAuthoritySlashes;
                    }
                    // "Otherwise, if remaining starts with an U+002F (/), set state to path or
                    // authority state and increase pointer by 1."
                    else if (remaining().starts_with('/')) {
                        state_ = State::PathOrAuthority;
                        ++pointer_;
                    }
                    // "Otherwise, set url's path to the empty string and set state to opaque path
                    // state."
                    else {
                        url_.has_opaque_path = true;
                        state_ = State::OpaquePath;
                    }
                }
                // "Otherwise, if state override is not given, set buffer to the empty string, state
                // to no scheme state, and start over (from the first code point in input)."
                else {
                    buffer_.clear();
                    state_ = State::NoScheme;
                    pointer_ = -1;
                }
                break;

            case State::NoScheme:
                // "If base is null, or base has an opaque path and c is not U+0023 (#),
                // missing-scheme-non-relative-URL validation error, return failure."
                if (base_ == nullptr) return std::unexpected(ParseError::RelativeUrlWithoutBase);
                if (base_->has_opaque_path && c != '#') {
                    return std::unexpected(ParseError::RelativeUrlWithCannotBeABaseBase);
                }
                // "Otherwise, if base has an opaque path and c is U+0023 (#), set url's scheme to
                // base's scheme, url's path to base's path, url's query to base's query, url's
                // fragment to the empty string, and set state to fragment state."
                if (base_->has_opaque_path) {
                    set_scheme(base_->scheme);
                    url_.has_opaque_path = true;
                    url_.opaque_path = base_->opaque_path;
                    url_.query = base_->query;
                    start_fragment();
                }
                // "Otherwise, if base's scheme is not "file", set state to relative state and
                // decrease pointer by 1."
                else if (base_->scheme != "file") {
                    state_ = State::Relative;
                    --pointer_;
                }
                // "Otherwise, set state to file state and decrease pointer by 1."
                else {
                    state_ = State::File;
                    --pointer_;
                }
                break;

            case State::SpecialRelativeOrAuthority:
                // "If c is U+002F (/) and remaining starts with U+002F (/), then set state to
                // special authority ignore slashes state and increase pointer by 1. Otherwise, ...
                // set state to relative state and decrease pointer by 1."
                if (c == '/' && remaining().starts_with('/')) {
                    state_ = State::SpecialAuthorityIgnoreSlashes;
                    ++pointer_;
                } else {
                    state_ = State::Relative;
                    --pointer_;
                }
                break;

            case State::PathOrAuthority:
                // "If c is U+002F (/), then set state to authority state. Otherwise, set state to
                // path state, and decrease pointer by 1."
                if (c == '/') {
                    state_ = State::Authority;
                } else {
                    state_ = State::Path;
                    --pointer_;
                }
                break;

            case State::Relative:
                // "Set url's scheme to base's scheme."
                set_scheme(base_->scheme);
                // "If c is U+002F (/), then set state to relative slash state. Otherwise, if url is
                // special and c is U+005C (\), invalid-reverse-solidus validation error, set state
                // to relative slash state."
                if (c == '/' || (special() && c == '\\')) {
                    state_ = State::RelativeSlash;
                } else {
                    // "Set url's username to base's username, url's password to base's password,
                    // url's host to base's host, url's port to base's port, url's path to a clone
                    // of base's path, and url's query to base's query."
                    copy_authority_from_base();
                    url_.path = base_->path;
                    url_.query = base_->query;
                    // "If c is U+003F (?), then set url's query to the empty string, and state to
                    // query state."
                    if (c == '?') {
                        start_query();
                    }
                    // "Otherwise, if c is U+0023 (#), set url's fragment to the empty string and
                    // state to fragment state."
                    else if (c == '#') {
                        start_fragment();
                    }
                    // "Otherwise, if c is not the EOF code point: set url's query to null, shorten
                    // url's path, set state to path state and decrease pointer by 1."
                    else if (c != EOF_CODE_POINT) {
                        url_.query.reset();
                        shorten_path(url_);
                        state_ = State::Path;
                        --pointer_;
                    }
                }
                break;

            case State::RelativeSlash:
                // "If url is special and c is U+002F (/) or U+005C (\), then ... set state to
                // special authority ignore slashes state."
                if (special() && (c == '/' || c == '\\')) {
                    state_ = State::SpecialAuthorityIgnoreSlashes;
                }
                // "Otherwise, if c is U+002F (/), then set state to authority state."
                else if (c == '/') {
                    state_ = State::Authority;
                }
                // "Otherwise, set url's username to base's username, url's password to base's
                // password, url's host to base's host, url's port to base's port, state to path
                // state, and then, decrease pointer by 1."
                else {
                    copy_authority_from_base();
                    state_ = State::Path;
                    --pointer_;
                }
                break;

            case State::SpecialAuthoritySlashes:
                // "If c is U+002F (/) and remaining starts with U+002F (/), then set state to
                // special authority ignore slashes state and increase pointer by 1. Otherwise, ...
                // set state to special authority ignore slashes state and decrease pointer by 1."
                state_ = State::SpecialAuthorityIgnoreSlashes;
                if (c == '/' && remaining().starts_with('/')) {
                    ++pointer_;
                } else {
                    --pointer_;
                }
                break;

            case State::SpecialAuthorityIgnoreSlashes:
                // "If c is neither U+002F (/) nor U+005C (\), then set state to authority state and
                // decrease pointer by 1. Otherwise, special-scheme-missing-following-solidus
                // validation error."
                if (c != '/' && c != '\\') {
                    state_ = State::Authority;
                    --pointer_;
                }
                break;

            case State::Authority:
                // "If c is U+0040 (@), then:"
                if (c == '@') {
                    // "If atSignSeen is true, then prepend "%40" to buffer."
                    if (at_sign_seen_) buffer_.insert(0, "%40");
                    at_sign_seen_ = true;
                    // "For each codePoint in buffer: if codePoint is U+003A (:) and
                    // passwordTokenSeen is false, then set passwordTokenSeen to true and continue.
                    // Let encodedCodePoints be the result of running UTF-8 percent-encode codePoint
                    // using the userinfo percent-encode set. If passwordTokenSeen is true, then
                    // append encodedCodePoints to url's password. Otherwise, append
                    // encodedCodePoints to url's username."
                    for (char code_point : buffer_) {
                        if (code_point == ':' && !password_token_seen_) {
                            password_token_seen_ = true;
                            continue;
                        }
                        percent_encode(std::string_view(&code_point, 1), EncodeSet::Userinfo,
                                       password_token_seen_ ? url_.password : url_.username);
                    }
                    buffer_.clear();
                }
                // "Otherwise, if one of the following is true: c is the EOF code point, U+002F (/),
                // U+003F (?), or U+0023 (#); url is special and c is U+005C (\); then:"
                else if (c == EOF_CODE_POINT || c == '/' || c == '?' || c == '#' ||
                         (special() && c == '\\')) {
                    // "If atSignSeen is true and buffer is the empty string, host-missing
                    // validation error, return failure."
                    if (at_sign_seen_ && buffer_.empty())
                        return std::unexpected(ParseError::EmptyHost);
                    // "Decrease pointer by buffer's code point length + 1, set buffer to the empty
                    // string, and set state to host state."
                    pointer_ -= static_cast<std::ptrdiff_t>(buffer_.size()) + 1;
                    buffer_.clear();
                    state_ = State::Host;
                }
                // "Otherwise, append c to buffer."
                else {
                    buffer_ += static_cast<char>(c);
                }
                break;

            case State::Host:
                // "Otherwise, if c is U+003A (:) and insideBrackets is false, then:"
                if (c == ':' && !inside_brackets_) {
                    // "If buffer is the empty string, host-missing validation error, return
                    // failure."
                    if (buffer_.empty()) return std::unexpected(ParseError::EmptyHost);
                    // "Let host be the result of host parsing buffer with url is not special. If
                    // host is failure, then return failure. Set url's host to host, buffer to the
                    // empty string, and state to port state."
                    std::expected<std::string, ParseError> host = parse_host(buffer_, !special());
                    if (!host) return std::unexpected(host.error());
                    url_.host = std::move(*host);
                    buffer_.clear();
                    state_ = State::Port;
                }
                // "Otherwise, if one of the following is true: c is the EOF code point, U+002F (/),
                // U+003F (?), or U+0023 (#); url is special and c is U+005C (\); then decrease
                // pointer by 1, and then:"
                else if (c == EOF_CODE_POINT || c == '/' || c == '?' || c == '#' ||
                         (special() && c == '\\')) {
                    --pointer_;
                    // "If url is special and buffer is the empty string, host-missing validation
                    // error, return failure."
                    if (special() && buffer_.empty()) return std::unexpected(ParseError::EmptyHost);
                    // "Let host be the result of host parsing buffer with url is not special. If
                    // host is failure, then return failure. Set url's host to host, buffer to the
                    // empty string, and state to path start state."
                    std::expected<std::string, ParseError> host = parse_host(buffer_, !special());
                    if (!host) return std::unexpected(host.error());
                    url_.host = std::move(*host);
                    buffer_.clear();
                    state_ = State::PathStart;
                }
                // "Otherwise: if c is U+005B ([), then set insideBrackets to true. If c is U+005D
                // (]), then set insideBrackets to false. Append c to buffer."
                else {
                    if (c == '[') inside_brackets_ = true;
                    if (c == ']') inside_brackets_ = false;
                    buffer_ += static_cast<char>(c);
                }
                break;

            case State::Port:
                // "If c is an ASCII digit, append c to buffer."
                if (text::is_ascii_digit(c)) {
                    buffer_ += static_cast<char>(c);
                }
                // "Otherwise, if one of the following is true: c is the EOF code point, U+002F (/),
                // U+003F (?), or U+0023 (#); url is special and c is U+005C (\); then:"
                else if (c == EOF_CODE_POINT || c == '/' || c == '?' || c == '#' ||
                         (special() && c == '\\')) {
                    // "If buffer is not the empty string: let port be the mathematical integer
                    // value that is represented by buffer in radix-10 using ASCII digits for digits
                    // with values 0 through 9. If port is greater than 2^16 − 1, port-out-of-range
                    // validation error, return failure. Set url's port to null, if port is url's
                    // scheme's default port; otherwise to port. Set buffer to the empty string."
                    if (!buffer_.empty()) {
                        std::uint32_t port = 0;
                        for (char digit : buffer_) {
                            port = port * 10 + static_cast<std::uint32_t>(digit - '0');
                            if (port > 0xFFFF) return std::unexpected(ParseError::InvalidPort);
                        }
                        const auto value = static_cast<std::uint16_t>(port);
                        if (special() && special_->default_port == value) {
                            url_.port.reset();
                        } else {
                            url_.port = value;
                        }
                        buffer_.clear();
                    }
                    // "Set state to path start state and decrease pointer by 1."
                    state_ = State::PathStart;
                    --pointer_;
                }
                // "Otherwise, port-invalid validation error, return failure."
                else {
                    return std::unexpected(ParseError::InvalidPort);
                }
                break;

            case State::File:
                // "Set url's scheme to "file". Set url's host to the empty string."
                set_scheme("file");
                url_.host = std::string();
                // "If c is U+002F (/) or U+005C (\), then ... set state to file slash state."
                if (c == '/' || c == '\\') {
                    state_ = State::FileSlash;
                }
                // "Otherwise, if base is non-null and base's scheme is "file":"
                else if (base_ != nullptr && base_->scheme == "file") {
                    // "Set url's host to base's host, url's path to a clone of base's path, and
                    // url's query to base's query."
                    url_.host = base_->host;
                    url_.path = base_->path;
                    url_.query = base_->query;
                    // "If c is U+003F (?), then set url's query to the empty string and state to
                    // query state."
                    if (c == '?') {
                        start_query();
                    }
                    // "Otherwise, if c is U+0023 (#), set url's fragment to the empty string and
                    // state to fragment state."
                    else if (c == '#') {
                        start_fragment();
                    }
                    // "Otherwise, if c is not the EOF code point: set url's query to null. If the
                    // code point substring from pointer to the end of input does not start with a
                    // Windows drive letter, then shorten url's path. Otherwise: ... set url's path
                    // to « ». Set state to path state and decrease pointer by 1."
                    else if (c != EOF_CODE_POINT) {
                        url_.query.reset();
                        if (!starts_with_windows_drive_letter(rest())) {
                            shorten_path(url_);
                        } else {
                            url_.path.clear();
                        }
                        state_ = State::Path;
                        --pointer_;
                    }
                }
                // "Otherwise, set state to path state, and decrease pointer by 1."
                else {
                    state_ = State::Path;
                    --pointer_;
                }
                break;

            case State::FileSlash:
                // "If c is U+002F (/) or U+005C (\), then ... set state to file host state."
                if (c == '/' || c == '\\') {
                    state_ = State::FileHost;
                } else {
                    // "If base is non-null and base's scheme is "file", then: set url's host to
                    // base's host. If the code point substring from pointer to the end of input
                    // does not start with a Windows drive letter and base's path[0] is a normalized
                    // Windows drive letter, then append base's path[0] to url's path."
                    if (base_ != nullptr && base_->scheme == "file") {
                        url_.host = base_->host;
                        if (!starts_with_windows_drive_letter(rest()) && !base_->path.empty() &&
                            is_normalized_windows_drive_letter(base_->path[0])) {
                            url_.path.push_back(base_->path[0]);
                        }
                    }
                    // "Set state to path state, and decrease pointer by 1."
                    state_ = State::Path;
                    --pointer_;
                }
                break;

            case State::FileHost:
                // "If c is the EOF code point, U+002F (/), U+005C (\), U+003F (?), or U+0023 (#),
                // then decrease pointer by 1 and then:"
                if (c == EOF_CODE_POINT || c == '/' || c == '\\' || c == '?' || c == '#') {
                    --pointer_;
                    // "If state override is not given and buffer is a Windows drive letter,
                    // file-invalid-Windows-drive-letter-host validation error, set state to path
                    // state. This is a (platform-independent) Windows drive letter quirk. buffer is
                    // not reset here and instead used in the path state."
                    if (is_windows_drive_letter(buffer_)) {
                        state_ = State::Path;
                    }
                    // "Otherwise, if buffer is the empty string, then: set url's host to the empty
                    // string ... Set state to path start state."
                    else if (buffer_.empty()) {
                        url_.host = std::string();
                        state_ = State::PathStart;
                    }
                    // "Otherwise, run these steps: let host be the result of host parsing buffer
                    // with url is not special. If host is failure, then return failure. If host is
                    // "localhost", then set host to the empty string. Set url's host to host. Set
                    // buffer to the empty string and state to path start state."
                    else {
                        std::expected<std::string, ParseError> host =
                            parse_host(buffer_, !special());
                        if (!host) return std::unexpected(host.error());
                        if (*host == "localhost") host->clear();
                        url_.host = std::move(*host);
                        buffer_.clear();
                        state_ = State::PathStart;
                    }
                }
                // "Otherwise, append c to buffer."
                else {
                    buffer_ += static_cast<char>(c);
                }
                break;

            case State::PathStart:
                // "If url is special, then: ... set state to path state. If c is neither U+002F (/)
                // nor U+005C (\), then decrease pointer by 1."
                if (special()) {
                    state_ = State::Path;
                    if (c != '/' && c != '\\') --pointer_;
                }
                // "Otherwise, if state override is not given and c is U+003F (?), set url's query
                // to the empty string and state to query state."
                else if (c == '?') {
                    start_query();
                }
                // "Otherwise, if state override is not given and c is U+0023 (#), set url's
                // fragment to the empty string and state to fragment state."
                else if (c == '#') {
                    start_fragment();
                }
                // "Otherwise, if c is not the EOF code point: set state to path state. If c is not
                // U+002F (/), then decrease pointer by 1."
                else if (c != EOF_CODE_POINT) {
                    state_ = State::Path;
                    if (c != '/') --pointer_;
                }
                break;

            case State::Path: {
                // "If one of the following is true: c is the EOF code point or U+002F (/); url is
                // special and c is U+005C (\); state override is not given and c is U+003F (?) or
                // U+0023 (#); then:"
                const bool slash = c == '/' || (special() && c == '\\');
                if (c == EOF_CODE_POINT || slash || c == '?' || c == '#') {
                    // "If buffer is a double-dot URL path segment, then: shorten url's path. If
                    // neither c is U+002F (/), nor url is special and c is U+005C (\), append the
                    // empty string to url's path."
                    if (is_double_dot_segment(buffer_)) {
                        shorten_path(url_);
                        if (!slash) url_.path.emplace_back();
                    }
                    // "Otherwise, if buffer is a single-dot URL path segment and if neither c is
                    // U+002F (/), nor url is special and c is U+005C (\), append the empty string
                    // to url's path."
                    else if (is_single_dot_segment(buffer_)) {
                        if (!slash) url_.path.emplace_back();
                    }
                    // "Otherwise, if buffer is not a single-dot URL path segment, then: if url's
                    // scheme is "file", url's path is empty, and buffer is a Windows drive letter,
                    // then replace the second code point in buffer with U+003A (:). Append buffer
                    // to url's path."
                    else {
                        if (url_.scheme == "file" && url_.path.empty() &&
                            is_windows_drive_letter(buffer_)) {
                            buffer_[1] = ':';
                        }
                        url_.path.push_back(std::move(buffer_));
                    }
                    // "Set buffer to the empty string."
                    buffer_.clear();
                    // "If c is U+003F (?), then set url's query to the empty string and state to
                    // query state. If c is U+0023 (#), then set url's fragment to the empty string
                    // and state to fragment state."
                    if (c == '?') {
                        start_query();
                    }
                    if (c == '#') {
                        start_fragment();
                    }
                }
                // "Otherwise, run these steps: ... UTF-8 percent-encode c using the path
                // percent-encode set and append the result to buffer."
                else {
                    const auto byte = static_cast<unsigned char>(c);
                    if (in_encode_set(byte, EncodeSet::Path)) {
                        append_percent_encoded(byte, buffer_);
                    } else {
                        buffer_ += static_cast<char>(c);
                    }
                }
                break;
            }

            case State::OpaquePath:
                // "If c is U+003F (?), then set url's query to the empty string and state to query
                // state."
                if (c == '?') {
                    start_query();
                }
                // "Otherwise, if c is U+0023 (#), then set url's fragment to the empty string and
                // state to fragment state."
                else if (c == '#') {
                    start_fragment();
                }
                // "Otherwise, if c is U+0020 SPACE: if remaining starts with U+003F (?) or U+0023
                // (#), then append "%20" to url's path; otherwise, append U+0020 SPACE to url's
                // path."
                else if (c == ' ') {
                    const std::string_view after = remaining();
                    url_.opaque_path +=
                        (after.starts_with('?') || after.starts_with('#')) ? "%20" : " ";
                }
                // "Otherwise, if c is not the EOF code point: ... UTF-8 percent-encode c using the
                // C0 control percent-encode set and append the result to url's path."
                else if (c != EOF_CODE_POINT) {
                    const auto byte = static_cast<unsigned char>(c);
                    if (in_encode_set(byte, EncodeSet::C0Control)) {
                        append_percent_encoded(byte, url_.opaque_path);
                    } else {
                        url_.opaque_path += static_cast<char>(c);
                    }
                }
                break;

            case State::Query:
                // "If one of the following is true: state override is not given and c is U+0023
                // (#); c is the EOF code point; then: let queryPercentEncodeSet be the
                // special-query percent-encode set if url is special; otherwise the query
                // percent-encode set. Percent-encode after encoding, with encoding, buffer, and
                // queryPercentEncodeSet, and append the result to url's query. Set buffer to the
                // empty string. If c is U+0023 (#), then set url's fragment to the empty string and
                // state to fragment state."
                if (c == '#' || c == EOF_CODE_POINT) {
                    percent_encode(buffer_, special() ? EncodeSet::SpecialQuery : EncodeSet::Query,
                                   *url_.query);
                    buffer_.clear();
                    if (c == '#') {
                        start_fragment();
                    }
                }
                // "Otherwise, if c is not the EOF code point: ... append c to buffer."
                else {
                    buffer_ += static_cast<char>(c);
                }
                break;

            case State::Fragment:
                // "If c is not the EOF code point: ... UTF-8 percent-encode c using the fragment
                // percent-encode set and append the result to url's fragment."
                if (c != EOF_CODE_POINT) {
                    const auto byte = static_cast<unsigned char>(c);
                    if (in_encode_set(byte, EncodeSet::Fragment)) {
                        append_percent_encoded(byte, *url_.fragment);
                    } else {
                        url_.fragment->push_back(static_cast<char>(c));
                    }
                }
                break;
        }

        if (pointer_ >= size()) break;
        ++pointer_;
    }
    return std::move(url_);
}

}  // namespace

// "The basic URL parser takes a scalar value string input, with an optional null or base URL base
// (default null)" and gives a URL record or failure.
std::expected<Record, ParseError> parse_record(std::string_view input, const Record* base) {
    return Parser(preprocess(input), base).run();
}

}  // namespace url
