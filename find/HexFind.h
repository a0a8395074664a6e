// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "find/Find.h"
#include "pane/DeviceBytes.h"

#include <cstdint>
#include <string>

namespace tamsel {

// Finding a byte string among the device's bytes (the hex view's text): CRs included, across
// line ends. Forward: the first match starting at or after `origin`, then, wrapping, the first
// one from the top; backward: the last match ending at or before `origin`, then, wrapping, the
// last one from the bottom. Runs in steps of bounded work like Find; the bytes may grow at
// their end between steps.
class HexFind {
public:
    HexFind(std::string needle, bool backward, std::uint64_t origin);

    Find::Status Step(const DeviceBytes& bytes, std::size_t budget);
    Find::Status Run(const DeviceBytes& bytes);

    // Where the match found starts; it is as long as the needle.
    std::uint64_t Result() const { return m_match; }
    std::size_t Size() const { return m_needle.size(); }
    bool Wrapped() const { return m_status == Find::Status::Found && m_wrapped; }

private:
    bool Forward(const DeviceBytes& bytes, std::size_t& budget);
    bool Backward(const DeviceBytes& bytes, std::size_t& budget);

    std::string m_needle;
    bool m_backward;
    std::uint64_t m_origin;
    bool m_started = false;
    bool m_wrapped = false;
    bool m_stopAtEnd = false;
    // Starts still to try: [m_cursor, m_stop) forward, [m_stop, m_cursor) backward.
    std::uint64_t m_cursor = 0;
    std::uint64_t m_stop = 0;
    std::uint64_t m_match = 0;
    Find::Status m_status = Find::Status::Running;
};

} // namespace tamsel
