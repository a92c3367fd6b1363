#pragma once
// The player's audio receiver, CLiveAudio.
//
// LEAST BODY until the player's audio is built: Init only marks it ready.
namespace player {

class CLiveAudio {
public:
    void Init() { m_ready = true; }
    bool IsReady() const { return m_ready; }

private:
    bool m_ready = false;
};

} // namespace player
