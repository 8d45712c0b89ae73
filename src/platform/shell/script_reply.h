// The reply the shell hands to WebKit, turned into the script value that settles the page's
// promise. JavaScriptCore only, no GTK, so it can be tested in a bare script context.
#pragma once

#include <jsc/jsc.h>

#include <string>

namespace shell {

// The script value of an encoded reply (encode_resolve, encode_reject), never null: a reply that
// JavaScriptCore cannot read becomes the rejection "invalid reply: <fault>". The context is left
// without a pending exception.
JSCValue* reply_script_value(JSCContext* context, const std::string& message);

}  // namespace shell
