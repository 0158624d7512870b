#include "platform/keys.h"

namespace platform {

int KeyDecoder::feed(unsigned char c) {
  switch (state_) {
    case State::ground:
      if (c == '\n') return key_enter;
      if (!terminal_) return c;
      if (c == 0x7F) return key_backspace;
      if (c == 0x1B) {
        state_ = State::esc;
        return -1;
      }
      return c;
    case State::esc:
      state_ = c == '[' ? State::csi : c == 'O' ? State::ss3 : State::ground;
      return state_ == State::ground ? key_escape : -1;
    case State::csi:
      if (c >= 0x40 && c <= 0x7E) state_ = State::ground;
      return -1;
    case State::ss3:
      state_ = State::ground;
      return -1;
  }
  return -1;
}

int KeyDecoder::timeout() {
  bool lone = state_ == State::esc;
  state_ = State::ground;
  return lone ? key_escape : -1;
}

int KeyDecoder::end() {
  bool lone = state_ == State::esc;
  state_ = State::ground;
  return lone ? key_escape : -1;
}

int read_key(ByteSource& src, KeyDecoder& d) {
  for (;;) {
    if (d.waiting() && !src.byte_within(esc_timeout_ms)) {
      if (int k = d.timeout(); k >= 0) return k;
      continue;
    }
    int c = src.next_byte();
    if (c < 0) return d.end();
    if (int k = d.feed(static_cast<unsigned char>(c)); k >= 0) return k;
  }
}

}  // namespace platform
