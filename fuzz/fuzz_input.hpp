#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "platform/user_messages.hpp"

// What the harnesses share: taking parameters and fixed-size blocks from the front of an input,
// and user messages that go nowhere.
namespace raid::fuzz {

class FuzzInput {
  public:
    FuzzInput(const std::uint8_t* data, std::size_t size) : rest_(data, size) {}

    // The next byte, or 0 once the input is used up.
    std::uint8_t Byte() {
        if (rest_.empty()) {
            return 0;
        }
        const std::uint8_t byte = rest_.front();
        rest_ = rest_.subspan(1);
        return byte;
    }

    // The next N bytes, zeros where the input ends early.
    template <std::size_t N>
    std::array<std::uint8_t, N> Block() {
        std::array<std::uint8_t, N> block{};
        const std::size_t taken = std::min(N, rest_.size());
        std::copy_n(rest_.begin(), taken, block.begin());
        rest_ = rest_.subspan(taken);
        return block;
    }

    std::span<const std::uint8_t> Rest() const { return rest_; }
    std::string_view RestText() const {
        return {reinterpret_cast<const char*>(rest_.data()), rest_.size()};
    }

  private:
    std::span<const std::uint8_t> rest_;
};

class SilentMessages final : public platform::UserMessages {
  public:
    void ShowMessage(std::string_view, std::string_view, platform::MessageIcon) override {}
    void SetStatusPanel(int, std::string_view) override {}
};

}  // namespace raid::fuzz
