// Key codes from the bytes a terminal sends: a pure decoder, so the key
// handling can be tested without a terminal.
#pragma once
#include <string>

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
/// byte but the line feed and a character of several bytes stands for
/// itself, and nothing is timed.
///
/// A character of several bytes (in Shift-JIS when `sjis`, UTF-8
/// otherwise) that is full-width ASCII, as a Japanese input method types
/// digits and signs, comes out as its ASCII key, from a terminal and from
/// a plain byte stream alike (answers saved from such typing, piped in);
/// any other comes out byte by byte as it arrived.
class KeyDecoder {
 public:
  explicit KeyDecoder(bool terminal, bool sjis = false) : terminal_(terminal), sjis_(sjis) {}

  /// One byte in; the key it completes, or -1 when none yet.
  int feed(unsigned char c);
  /// No byte came within `esc_timeout_ms`: what a waiting sequence comes to.
  int timeout();
  /// The end of input: ESC for a lone ESC waiting, otherwise -1.
  int end();
  /// Whether the decoder, reading a terminal, is inside an escape sequence
  /// or a character, where the next byte must arrive within
  /// `esc_timeout_ms`.
  bool waiting() const { return terminal_ && state_ != State::ground; }
  /// The next byte of a character already decoded but not yet handed out,
  /// or -1 when there is none.
  int queued();

 private:
  enum class State { ground, esc, csi, ss3, wide };
  // A character cut short: its bytes as they came, the first now and the
  // rest queued.
  int give_back();
  bool terminal_;
  bool sjis_;
  State state_ = State::ground;
  std::string wide_;     // the bytes of the character being read
  size_t wide_len_ = 0;  // how many bytes it takes
  std::string queue_;    // bytes still to hand out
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
