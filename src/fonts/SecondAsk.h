#pragma once

#include <cstddef>
#include <vector>

namespace mailsheet::fonts {

// Tells an ask made before from a first one, by hash, for caches that keep
// an answer only from its second ask: the many values a batch shows once
// (amounts, account numbers) would fill them for nothing. One slot per
// hash bucket: two asks that share a slot cost one of them its answer made
// once more, never a wrong answer.
class SecondAsk {
public:
    // True when hash was asked for before; a first ask is remembered.
    bool askedBefore(std::size_t hash)
    {
        std::size_t& slot = slots_[hash % kSlots];
        if (slot == hash)
            return true;
        slot = hash;
        return false;
    }

private:
    static constexpr std::size_t kSlots = 4096;
    std::vector<std::size_t> slots_ = std::vector<std::size_t>(kSlots);
};

} // namespace mailsheet::fonts
