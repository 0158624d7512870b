/*
 * Turns bytes into key codes with a small state machine that is fed one byte at a time. read_key
 * drives it: it hands out queued bytes first, then feeds new ones until a key is complete, time
 * runs out or input ends. A broken or ordinary multi-byte character gives its first byte at once
 * and leaves the rest in the queue, so the queue must be emptied before more input is read.
 */
#include "platform/keys.h"

#include "platform/encoding.h"
#include "platform/fullwidth.h"

namespace platform {

namespace {

bool trail_byte(unsigned char c, bool sjis) {
  if (sjis) return c >= 0x40 && c <= 0xFC && c != 0x7F;
  return console_is_euc() ? c >= 0xA1 && c <= 0xFE : c >= 0x80 && c <= 0xBF;
}

}  // namespace

int KeyDecoder::feed(unsigned char c) {
  switch (state_) {
    case State::ground:
      if (c == '\n') return key_enter;
      if (terminal_ && c == 0x7F) return key_backspace;
      if (terminal_ && c == 0x1B) {
        state_ = State::esc;
        return -1;
      }
      if (c >= 0x80) {
        wide_len_ = char_len(c, sjis_);
        if (wide_len_ <= 1) return c;
        wide_.assign(1, static_cast<char>(c));
        state_ = State::wide;
        return -1;
      }
      return c;
    case State::esc:
      state_ = c == '[' ? State::csi : c == 'O' ? State::ss3 : State::ground;
      return state_ == State::ground ? key_escape : -1;
    case State::csi:
      // Parameter bytes such as the "15" in ESC [ 15 ~ lie below 0x40, so they keep the state.
      if (c >= 0x40 && c <= 0x7E) state_ = State::ground;
      return -1;
    case State::ss3:
      state_ = State::ground;
      return -1;
    case State::wide:
      if (!trail_byte(c, sjis_)) {
        // Not part of the character after all: what came so far as it
        // came, then this byte as a key of its own.
        int first = give_back();
        // The byte is decoded from ground and queued behind the character's remaining bytes, which
        // keeps arrival order: EF then a line feed gives 0xEF now and 13 next.
        if (int k = feed(c); k >= 0) queue_ += static_cast<char>(k);
        return first;
      }
      wide_ += static_cast<char>(c);
      if (wide_.size() < wide_len_) return -1;
      if (int ascii = fullwidth_ascii(wide_, sjis_); ascii >= 0) {
        state_ = State::ground;
        return ascii;
      }
      return give_back();
  }
  return -1;
}

int KeyDecoder::give_back() {
  state_ = State::ground;
  // Appends from index 1 on; the first byte is the return value.
  queue_.append(wide_, 1);
  return static_cast<unsigned char>(wide_[0]);
}

int KeyDecoder::queued() {
  if (queue_.empty()) return -1;
  int c = static_cast<unsigned char>(queue_[0]);
  queue_.erase(0, 1);
  return c;
}

int KeyDecoder::timeout() {
  if (state_ == State::wide) return give_back();
  bool lone = state_ == State::esc;
  // An unfinished ESC [ or ESC O is dropped without a key.
  state_ = State::ground;
  return lone ? key_escape : -1;
}

int KeyDecoder::end() {
  if (state_ == State::wide) return give_back();
  bool lone = state_ == State::esc;
  state_ = State::ground;
  return lone ? key_escape : -1;
}

int read_key(ByteSource& src, KeyDecoder& d) {
  if (int q = d.queued(); q >= 0) return q;
  for (;;) {
    if (d.waiting() && !src.byte_within(esc_timeout_ms)) {
      if (int k = d.timeout(); k >= 0) return k;
      // The state is ground again, so the next round blocks in next_byte with no time limit.
      continue;
    }
    int c = src.next_byte();
    // Bytes that end() queues come out on later calls, before -1 does.
    if (c < 0) return d.end();
    if (int k = d.feed(static_cast<unsigned char>(c)); k >= 0) return k;
  }
}

}  // namespace platform
