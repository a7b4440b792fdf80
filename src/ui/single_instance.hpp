#pragma once

#include <memory>

namespace raid::ui {

// Held for the life of the console: a second console of the same user ends at once.
// Windows: the named mutex "QELTA_GUI"; elsewhere a lock file in the user's runtime folder.
class SingleInstance {
  public:
    // Nullptr when another console already runs.
    static std::unique_ptr<SingleInstance> Acquire();
    virtual ~SingleInstance() = default;
};

}  // namespace raid::ui
