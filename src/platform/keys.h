// Key codes from the bytes a terminal sends: a pure decoder, so the key
// handling can be tested without a terminal.
#pragma once

namespace platform {

/// The keys the input fields act on; every other key code is a character.
enum Key : int {
  key_backspace = 8,
  key_enter = 13,
  key_escape = 27,
};

/// How long the rest of an escape sequence may take to arrive after its
/// ESC: a lone ESC (the key) and the start of an arrow key's sequence are
/// the same byte, told apart only by what follows in time.
inline constexpr int esc_timeout_ms = 50;

/// Bytes to key codes. A line feed is Enter. From a terminal, DEL is
/// Backspace, and ESC [ ... (up to a final byte 0x40..0x7E) and ESC O x
/// are cursor and function keys, read whole and dropped; ESC followed by
/// anything else, by nothing in time, or by the end of input is the key
/// ESC (the byte after it is dropped). From a plain byte stream every
/// byte but the line feed stands for itself.
class KeyDecoder {
 public:
  explicit KeyDecoder(bool terminal) : terminal_(terminal) {}

  /// One byte in; the key it completes, or -1 when none yet.
  int feed(unsigned char c);
  /// No byte came within `esc_timeout_ms`: what a waiting sequence comes to.
  int timeout();
  /// The end of input: ESC for a lone ESC waiting, otherwise -1.
  int end();
  /// Whether the decoder is inside an escape sequence, where the next byte
  /// must arrive within `esc_timeout_ms`.
  bool waiting() const { return state_ != State::ground; }

 private:
  enum class State { ground, esc, csi, ss3 };
  bool terminal_;
  State state_ = State::ground;
};

/// Where the bytes of keys come from.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  /// The next byte 0..255, or -1 at the end of input.
  virtual int next_byte() = 0;
  /// Whether a byte arrives within `ms` milliseconds.
  virtual bool byte_within(int ms) = 0;
};

/// The next key code from `src` through `d`, or -1 at the end of input.
int read_key(ByteSource& src, KeyDecoder& d);

}  // namespace platform
