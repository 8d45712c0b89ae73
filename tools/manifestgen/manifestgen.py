#!/usr/bin/env python3
"""Turns the application configuration, the package information, the capabilities and the
shell's permission lists into the C++ constants of the manifest (src/manifest/generated.h).

Everything is checked here, when the program is built: an unknown or missing window setting, a
version that is not a semantic version, a development address that is not an absolute HTTP URL,
or a permission that names nothing fails the build instead of the program.
"""

import argparse
import json
import pathlib
import re
import sys
import urllib.parse


class ManifestError(Exception):
    pass


# The window settings in the order of shell::WindowConfig, with the kind of value each takes.
WINDOW_SETTINGS = [
    ("label", "string"),
    ("url", "string"),
    ("title", "string"),
    ("width", "number"),
    ("height", "number"),
    *[(key, "bool") for key in (
        "create", "dragDropEnabled", "resizable", "maximizable", "minimizable", "closable",
        "focus", "focusable", "visible", "decorations", "shadow", "allowLinkPreview",
        "center", "fullscreen", "transparent", "maximized", "alwaysOnBottom", "alwaysOnTop",
        "visibleOnAllWorkspaces", "contentProtected", "skipTaskbar", "hiddenTitle",
        "acceptFirstMouse", "incognito", "zoomHotkeysEnabled", "browserExtensionsEnabled",
        "useHttpsScheme", "javascriptDisabled", "disableInputAccessoryView")],
    *[(key, "optional number") for key in (
        "x", "y", "minWidth", "minHeight", "maxWidth", "maxHeight")],
    ("preventOverflow", "optional bool"),
    ("userAgent", "optional string"),
    ("windowClassname", "optional string"),
    ("theme", "optional theme"),
    ("trafficLightPosition", "optional position"),
    ("tabbingIdentifier", "optional string"),
    ("additionalBrowserArgs", "optional string"),
    ("windowEffects", "optional string"),
    ("parent", "optional string"),
    ("proxyUrl", "optional string"),
    ("devtools", "optional bool"),
    ("backgroundColor", "optional string"),
    ("backgroundThrottling", "optional bool"),
    ("dataDirectory", "optional string"),
    ("dataStoreIdentifier", "optional string"),
    ("titleBarStyle", "title bar style"),
    ("scrollBarStyle", "scroll bar style"),
]

ENUMS = {
    "theme": ("shell::Theme", {"Light": "Light", "Dark": "Dark"}),
    "title bar style": ("shell::TitleBarStyle",
                        {"Visible": "Visible", "Transparent": "Transparent", "Overlay": "Overlay"}),
    "scroll bar style": ("shell::ScrollBarStyle",
                         {"default": "Default", "fluentOverlay": "FluentOverlay"}),
}

_PRE_RELEASE_PART = r"(?:0|[1-9]\d*|\d*[A-Za-z-][0-9A-Za-z-]*)"
SEMVER = re.compile(
    r"(0|[1-9]\d*)\.(0|[1-9]\d*)\.(0|[1-9]\d*)"
    rf"(?:-({_PRE_RELEASE_PART}(?:\.{_PRE_RELEASE_PART})*))?"
    r"(?:\+([0-9A-Za-z-]+(?:\.[0-9A-Za-z-]+)*))?")


# --- C++ text -------------------------------------------------------------------------------

def cpp_string(text):
    """A C++ string literal; bytes outside printable ASCII as three-digit octal escapes, which
    cannot run into the character after them as hex escapes can."""
    out = ['"']
    for byte in text.encode("utf-8"):
        char = chr(byte)
        if char in '"\\':
            out.append("\\" + char)
        elif 0x20 <= byte < 0x7F:
            out.append(char)
        else:
            out.append("\\%03o" % byte)
    out.append('"')
    return "".join(out)


def cpp_strings(texts):
    return "{" + ", ".join(cpp_string(t) for t in texts) + "}"


def cpp_number(value):
    return repr(float(value))


def cpp_optional(value, render):
    return "std::nullopt" if value is None else render(value)


# --- reading --------------------------------------------------------------------------------

def read_json(path):
    try:
        with open(path, encoding="utf-8") as file:
            return json.load(file)
    except (OSError, ValueError) as error:
        raise ManifestError(f"{path}: {error}") from error


def expect(condition, message):
    if not condition:
        raise ManifestError(message)


def is_number(value):
    return isinstance(value, (int, float)) and not isinstance(value, bool)


def window_value(label, key, kind, value):
    where = f"window {label!r}, setting {key!r}"
    optional = kind.startswith("optional ")
    base = kind.removeprefix("optional ")
    if value is None:
        expect(optional, f"{where}: must not be null")
        return "std::nullopt"
    if base == "string":
        expect(isinstance(value, str), f"{where}: expected a string")
        return cpp_string(value)
    if base == "number":
        expect(is_number(value), f"{where}: expected a number")
        return cpp_number(value)
    if base == "bool":
        expect(isinstance(value, bool), f"{where}: expected true or false")
        return "true" if value else "false"
    if base == "position":
        expect(isinstance(value, dict) and set(value) == {"x", "y"}
               and all(is_number(v) for v in value.values()),
               f"{where}: expected an object with the numbers x and y")
        return f"std::pair<double, double>{{{cpp_number(value['x'])}, {cpp_number(value['y'])}}}"
    type_name, names = ENUMS[base]
    expect(value in names, f"{where}: expected one of {', '.join(names)}")
    return f"{type_name}::{names[value]}"


def window_entry(entry):
    expect(isinstance(entry, dict), "a window entry must be an object")
    label = entry.get("label")
    known = [key for key, _ in WINDOW_SETTINGS]
    unknown = sorted(set(entry) - set(known))
    missing = [key for key in known if key not in entry]
    expect(not unknown, f"window {label!r}: unknown settings {', '.join(unknown)}")
    # Every setting is written out, so that the data, not a struct default, decides each one.
    expect(not missing, f"window {label!r}: missing settings {', '.join(missing)}")
    return [(key, window_value(label, key, kind, entry[key])) for key, kind in WINDOW_SETTINGS]


def dev_url(text):
    expect(isinstance(text, str), "build.devUrl: expected a string")
    parts = urllib.parse.urlsplit(text)
    expect(parts.scheme in ("http", "https") and parts.hostname,
           f"build.devUrl: {text!r} is not an absolute HTTP URL")
    return urllib.parse.urlunsplit(parts._replace(path=parts.path or "/"))


def semantic_version(text):
    match = SEMVER.fullmatch(text) if isinstance(text, str) else None
    expect(match is not None, f"version {text!r} is not a semantic version")
    major, minor, patch, pre_release, build_metadata = match.groups()
    return int(major), int(minor), int(patch), pre_release or "", build_metadata or ""


# --- permissions ----------------------------------------------------------------------------

def kebab(command):
    return command.replace("_", "-")


def short_group(manifest_name):
    """The group's name in a command key: "core:window" is "window", "opener" stays."""
    return manifest_name.removeprefix("core:")


def command_key(manifest_name, command):
    return f"plugin:{short_group(manifest_name)}|{command}"


def load_permission_manifest(path):
    data = read_json(path)
    name = data.get("name")
    expect(isinstance(name, str) and name, f"{path}: no manifest name")
    commands = data.get("commands", [])
    expect(len(set(commands)) == len(commands), f"{name}: a command is listed twice")
    permissions = {}
    for command in commands:
        permissions[f"allow-{kebab(command)}"] = {"allow": [command], "deny": [], "scope": None}
        permissions[f"deny-{kebab(command)}"] = {"allow": [], "deny": [command], "scope": None}
    for identifier, extra in data.get("permissions", {}).items():
        expect(identifier not in permissions, f"{name}: {identifier} clashes with a command's")
        listed = extra.get("commands", {})
        for command in listed.get("allow", []) + listed.get("deny", []):
            expect(command in commands, f"{name}:{identifier}: unknown command {command}")
        scope = extra.get("scope")
        if scope is not None:
            scope = {side: [value["url"] for value in scope.get(side, [])]
                     for side in ("allow", "deny")}
        permissions[identifier] = {"allow": listed.get("allow", []),
                                   "deny": listed.get("deny", []), "scope": scope}
    default = data.get("default", [])
    return {"name": name, "commands": commands, "permissions": permissions, "default": default}


def split_reference(reference):
    """ "core:path:default" names set "default" of "core:path"; the identifier is the last part."""
    manifest_name, _, identifier = reference.rpartition(":")
    return manifest_name, identifier


def resolve_reference(reference, manifests, visiting=()):
    """The (manifest, permission identifier) pairs a permission or a set reference stands for."""
    manifest_name, identifier = split_reference(reference)
    expect(manifest_name in manifests, f"{reference}: no permission manifest {manifest_name!r}")
    manifest = manifests[manifest_name]
    if identifier != "default":
        expect(identifier in manifest["permissions"], f"{reference}: no such permission")
        return [(manifest_name, identifier)]
    expect(reference not in visiting, f"{reference}: the default sets refer to each other")
    resolved = []
    for entry in manifest["default"]:
        qualified = entry if ":" in entry else f"{manifest_name}:{entry}"
        resolved += resolve_reference(qualified, manifests, visiting + (reference,))
    return resolved


def resolve_grant(capabilities, manifests):
    allowed, denied, command_scopes, global_scopes = {}, {}, {}, {}
    for capability in capabilities:
        record = {
            "windows": capability.get("windows", []),
            "webviews": capability.get("webviews", []),
            "context": "Local" if capability.get("local", True) else "Remote",
        }
        # One record per key and capability, however many of its permissions name the key.
        granted_here, denied_here = set(), set()
        for reference in capability.get("permissions", []):
            for manifest_name, identifier in resolve_reference(reference, manifests):
                permission = manifests[manifest_name]["permissions"][identifier]
                for command in permission["allow"]:
                    granted_here.add(command_key(manifest_name, command))
                for command in permission["deny"]:
                    denied_here.add(command_key(manifest_name, command))
                scope = permission["scope"]
                if scope is None:
                    continue
                # A scope that comes with commands is theirs; one on its own is the group's.
                if permission["allow"]:
                    targets = [command_scopes.setdefault(command_key(manifest_name, command),
                                                         {"allow": [], "deny": []})
                               for command in permission["allow"]]
                else:
                    targets = [global_scopes.setdefault(short_group(manifest_name),
                                                        {"allow": [], "deny": []})]
                for target in targets:
                    for side in ("allow", "deny"):
                        target[side] += [v for v in scope[side] if v not in target[side]]
        for key in sorted(granted_here):
            allowed.setdefault(key, []).append(record)
        for key in sorted(denied_here):
            denied.setdefault(key, []).append(record)
    return allowed, denied, command_scopes, global_scopes


# --- writing --------------------------------------------------------------------------------

def cpp_scope(scope):
    return f"shell::ScopeValues{{{cpp_strings(scope['allow'])}, {cpp_strings(scope['deny'])}}}"


def cpp_records(records):
    return "{" + ", ".join(
        f"shell::ResolvedCommand{{{cpp_strings(r['windows'])}, {cpp_strings(r['webviews'])}, "
        f"shell::ResolvedCommand::Context::{r['context']}}}" for r in records) + "}"


def cpp_command_map(commands):
    lines = [f"        {{{cpp_string(key)}, {cpp_records(records)}}}," for key, records in
             sorted(commands.items())]
    return "{\n" + "\n".join(lines) + "\n    }" if lines else "{}"


def cpp_scope_map(scopes):
    lines = [f"        {{{cpp_string(key)}, {cpp_scope(scope)}}}," for key, scope in
             sorted(scopes.items())]
    return "{\n" + "\n".join(lines) + "\n    }" if lines else "{}"


def write_source(config, package, manifests, grant):
    windows = config.get("app", {}).get("windows", [])
    expect(isinstance(windows, list) and windows, "app.windows: at least one window")
    security = config.get("app", {}).get("security", {})
    build = config.get("build", {})
    bundle_icons = config.get("bundle", {}).get("icon", [])
    plugins = config.get("plugins", {})
    expect(all(isinstance(v, str) for v in plugins.values()),
           "plugins: each setting is a text")
    for key in ("productName", "version", "identifier"):
        expect(isinstance(config.get(key), str) and config[key], f"{key}: expected a text")
    major, minor, patch, pre_release, build_metadata = semantic_version(package.get("version"))
    for key in ("name", "authors", "description", "buildPackageName"):
        expect(isinstance(package.get(key), str), f"package {key}: expected a text")

    out = [
        "// Generated from manifest/ and src/platform/shell/permissions/ when the program is built.",
        '#include "manifest/generated.h"',
        "",
        "namespace manifest::generated {",
        "",
        "shell::Identity identity() {",
        f"    return {{{cpp_string(config['productName'])}, {cpp_string(config['version'])}, "
        f"{cpp_string(config['identifier'])}, "
        f"{cpp_optional(config.get('mainBinaryName'), cpp_string)}}};",
        "}",
        "",
        "std::vector<shell::WindowConfig> windows() {",
        "    std::vector<shell::WindowConfig> windows;",
    ]
    for entry in windows:
        out += ["    {", "        shell::WindowConfig window;"]
        out += [f"        window.{key} = {value};" for key, value in window_entry(entry)]
        out += ["        windows.push_back(std::move(window));", "    }"]
    out += [
        "    return windows;",
        "}",
        "",
        f"std::string dev_url() {{ return {cpp_string(dev_url(build.get('devUrl')))}; }}",
        f"std::string frontend_dist() {{ return {cpp_string(build.get('frontendDist', ''))}; }}",
        f"std::vector<std::string> bundle_icons() {{ return {cpp_strings(bundle_icons)}; }}",
        f"std::optional<std::string> csp() {{ return "
        f"{cpp_optional(security.get('csp'), cpp_string)}; }}",
        f"std::optional<std::string> dev_csp() {{ return "
        f"{cpp_optional(security.get('devCsp'), cpp_string)}; }}",
        "std::map<std::string, std::string> plugins() {",
        "    return {" + ", ".join(f"{{{cpp_string(k)}, {cpp_string(v)}}}"
                               for k, v in sorted(plugins.items())) + "};",
        "}",
        "",
        "shell::PackageInfo package_info() {",
        f"    return {{{cpp_string(package['name'])},",
        f"            {{{major}, {minor}, {patch}, {cpp_string(pre_release)}, "
        f"{cpp_string(build_metadata)}}},",
        f"            {cpp_string(package['authors'])},",
        f"            {cpp_string(package['description'])},",
        f"            {cpp_string(package['buildPackageName'])}}};",
        "}",
        "",
        "std::map<std::string, shell::PermissionManifest> permission_manifests() {",
        "    std::map<std::string, shell::PermissionManifest> manifests;",
    ]
    for name, manifest in sorted(manifests.items()):
        out += [
            "    {",
            f"        shell::PermissionManifest& manifest = manifests[{cpp_string(name)}];",
            f"        manifest.name = {cpp_string(name)};",
            f"        manifest.default_set = {cpp_strings(manifest['default'])};",
        ]
        for identifier, permission in sorted(manifest["permissions"].items()):
            scope = cpp_optional(permission["scope"], cpp_scope)
            out.append(
                f"        manifest.permissions.emplace({cpp_string(identifier)}, "
                f"shell::Permission{{{cpp_string(identifier)}, {cpp_strings(permission['allow'])}, "
                f"{cpp_strings(permission['deny'])}, {scope}}});")
        out.append("    }")
    allowed, denied, command_scopes, global_scopes = grant
    out += [
        "    return manifests;",
        "}",
        "",
        "shell::ResolvedGrant resolved_grant() {",
        "    shell::ResolvedGrant grant;",
        f"    grant.allowed_commands = {cpp_command_map(allowed)};",
        f"    grant.denied_commands = {cpp_command_map(denied)};",
        f"    grant.command_scopes = {cpp_scope_map(command_scopes)};",
        f"    grant.global_scopes = {cpp_scope_map(global_scopes)};",
        "    return grant;",
        "}",
        "",
        "}  // namespace manifest::generated",
        "",
    ]
    return "\n".join(out)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--config", required=True, type=pathlib.Path)
    parser.add_argument("--package", required=True, type=pathlib.Path)
    parser.add_argument("--capability", required=True, type=pathlib.Path, action="append")
    parser.add_argument("--permissions", required=True, type=pathlib.Path,
                        help="folder of the shell's permission manifests")
    parser.add_argument("--output", required=True, type=pathlib.Path)
    args = parser.parse_args()
    try:
        manifests = {}
        for path in sorted(args.permissions.glob("*.json")):
            manifest = load_permission_manifest(path)
            expect(manifest["name"] not in manifests, f"{path}: {manifest['name']} given twice")
            manifests[manifest["name"]] = manifest
        for manifest in manifests.values():
            resolve_reference(f"{manifest['name']}:default", manifests)
        capabilities = [read_json(path) for path in args.capability]
        grant = resolve_grant(capabilities, manifests)
        source = write_source(read_json(args.config), read_json(args.package), manifests, grant)
    except ManifestError as error:
        print(f"manifestgen: {error}", file=sys.stderr)
        return 1
    args.output.parent.mkdir(parents=True, exist_ok=True)
    args.output.write_text(source, encoding="utf-8")
    return 0


if __name__ == "__main__":
    sys.exit(main())
