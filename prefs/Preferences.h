// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>

namespace tamsel {

// Named values remembered across runs, one `name=value` line each in a small text file. The
// file is read once, when the object is made; every change writes the whole file again through
// a temporary file and a rename, so a crash leaves the old file or the new one, never half of
// one. Nothing here stops the program: a file that can't be read or written means the defaults
// (or the values set in this run) and one plain sentence to `warn`, for the first trouble only. A
// file that doesn't parse is never overwritten: it is first moved aside to `<file>.bad`.
class Preferences {
public:
    using Warn = std::function<void(const std::string&)>;

    // $XDG_CONFIG_HOME/tamsel/preferences, or $HOME/.config/tamsel/preferences when
    // XDG_CONFIG_HOME is unset, empty or relative; empty when neither gives a folder.
    static std::string DefaultPath();

    // An empty `path` keeps everything in memory for this run.
    explicit Preferences(std::string path, Warn warn = {});

    const std::string& Path() const { return m_path; }

    // A name is letters, digits, '.', '-' and '_'; a value is one line (no CR or LF).
    std::string Get(std::string_view name, std::string_view fallback) const;
    // The value when it is one of `choices`, `fallback` otherwise.
    std::string GetChoice(std::string_view name, std::initializer_list<std::string_view> choices,
                          std::string_view fallback) const;
    bool GetBool(std::string_view name, bool fallback) const; // "on" / "off"

    // Stores and writes the file. A bad name or value throws std::invalid_argument: that is a
    // bug in the caller, not something a user can cause.
    void Set(std::string_view name, std::string_view value);
    void SetBool(std::string_view name, bool value) { Set(name, value ? "on" : "off"); }

    static bool IsName(std::string_view name);
    static bool IsValue(std::string_view value);

private:
    void Read();
    void Write();
    void Report(const std::string& sentence);

    std::string m_path;
    Warn m_warn;
    std::map<std::string, std::string, std::less<>> m_values;
    bool m_moveAsideFirst = false; // the file didn't parse: keep it before writing a new one
    bool m_reported = false;
};

} // namespace tamsel
