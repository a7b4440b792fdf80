#pragma once

namespace raid::platform {

// Lets the owner of a long operation keep its user interface alive: the command channel calls
// ProcessPending() before every sector read. A desktop host processes its window messages; a
// headless host or a test does nothing.
class MessagePump {
  public:
    virtual ~MessagePump() = default;
    virtual void ProcessPending() = 0;
};

class NoMessagePump final : public MessagePump {
  public:
    void ProcessPending() override {}
};

}  // namespace raid::platform
