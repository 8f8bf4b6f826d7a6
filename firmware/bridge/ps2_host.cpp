#include "firmware/bridge/ps2_host.h"

#include <avr/interrupt.h>
#include <avr/io.h>
#include "firmware/bridge/board.h"
#include "line/line_timing.h"

namespace bridge {

// The frame TakeBit and PutBit walk through, as the rest of the line knows it.
static_assert(line::FrameBits == 11, "start, 8 data bits, parity, stop");

namespace {

enum class Mode : uint8_t {
  Idle,        // waiting for the device's start bit
  Receiving,   // inside a frame from the device
  Requesting,  // the host holds the clock before a send: edges are its own
  Sending,     // the device clocks the host's byte in
};

volatile Mode mode = Mode::Idle;
volatile uint8_t bitIndex;  // bits of the frame seen so far
volatile uint8_t shift;
volatile uint8_t ones;       // 1 bits of the frame, for the parity
volatile uint16_t lastEdge;  // Timer 1 at the last falling clock edge
volatile bool held;          // the clock is held: the serial queue is full
volatile bool sendDone;      // the send has ended, acknowledged or not
volatile bool sendAcked;
uint16_t sendStarted;
Queue* toSerialQueue;
volatile Counts counts;

inline uint16_t Now() { return TCNT1; }

// Open-collector: low is an output driving 0, high is a released input.
inline void ClockLow() { DDRD |= 1 << ClockBit; }
inline void ClockRelease() { DDRD &= static_cast<uint8_t>(~(1 << ClockBit)); }
inline void DataLow() { DDRD |= 1 << DataBit; }
inline void DataRelease() { DDRD &= static_cast<uint8_t>(~(1 << DataBit)); }
inline void DataPut(bool high) {
  if (high) {
    DataRelease();
  } else {
    DataLow();
  }
}
inline bool DataHigh() { return (PIND & (1 << DataBit)) != 0; }

void WaitTicks(uint16_t ticks) {
  uint16_t start = Now();
  while (static_cast<uint16_t>(Now() - start) < ticks) {
  }
}

// A falling clock edge of a frame from the device: the bit on the data line.
inline void TakeBit(bool bit) {
  uint8_t i = bitIndex;
  if (i == 0) {
    if (bit) return;  // no start bit: a glitch, not a frame
    mode = Mode::Receiving;
    shift = 0;
    ones = 0;
  } else if (i <= 8) {
    shift = static_cast<uint8_t>((shift >> 1) | (bit ? 0x80 : 0));
    ones = static_cast<uint8_t>(ones + bit);
  } else if (i == 9) {
    ones = static_cast<uint8_t>(ones + bit);
  } else {
    bitIndex = 0;
    mode = Mode::Idle;
    if (!bit || (ones & 1) == 0) {
      counts.badFrames = static_cast<uint16_t>(counts.badFrames + 1);
      return;
    }
    toSerialQueue->Put(shift);
    counts.fromDevice = static_cast<uint16_t>(counts.fromDevice + 1);
    if (toSerialQueue->Full()) {
      // The device has just ended its frame and holds the clock low itself:
      // taking it over now keeps its next byte in the device.
      ClockLow();
      held = true;
    }
    return;
  }
  bitIndex = static_cast<uint8_t>(i + 1);
}

// A falling clock edge while the device clocks the host's byte in: edges 0-7
// put the data bits, 8 the parity, 9 lets the data go for the stop bit, and
// at 10 the device pulls data low to acknowledge.
inline void PutBit() {
  uint8_t i = bitIndex;
  if (i < 8) {
    bool bit = (shift >> i) & 1;
    ones = static_cast<uint8_t>(ones + bit);
    DataPut(bit);
  } else if (i == 8) {
    DataPut((ones & 1) == 0);
  } else if (i == 9) {
    DataRelease();
  } else {
    // The device lets both lines go after this; its answer may follow at
    // once, so the next edge already belongs to a frame from the device.
    sendAcked = !DataHigh();
    sendDone = true;
    bitIndex = 0;
    mode = Mode::Idle;
    return;
  }
  bitIndex = static_cast<uint8_t>(i + 1);
}

// A send that timed out: both lines let go, the byte dropped.
void AbandonSend() {
  cli();
  DataRelease();
  ClockRelease();
  bitIndex = 0;
  mode = Mode::Idle;
  sei();
}

void SendNext(Queue& toDevice) {
  // A start bit from the device may come at any moment: the line is taken
  // only while no frame has begun. If the device begins one just after, it
  // sees the clock held, drops the frame and sends it again later.
  cli();
  bool free = mode == Mode::Idle && bitIndex == 0;
  if (free) mode = Mode::Requesting;
  sei();
  if (!free) return;
  uint8_t byte = toDevice.Take();
  ClockLow();
  WaitTicks(InhibitUs / 4);
  DataLow();  // the start bit: a request to send
  cli();
  shift = byte;
  ones = 0;
  bitIndex = 0;
  sendDone = false;
  sendAcked = false;
  EIFR = 1 << INTF0;  // the host's own falling edge is no bit
  ClockRelease();
  mode = Mode::Sending;
  sendStarted = Now();
  lastEdge = sendStarted;
  sei();
}

}  // namespace

ISR(INT0_vect) {
  lastEdge = TCNT1;
  bool bit = DataHigh();
  switch (mode) {
    case Mode::Idle:
    case Mode::Receiving: TakeBit(bit); break;
    case Mode::Sending: PutBit(); break;
    case Mode::Requesting: break;
  }
}

void Ps2Start(Queue& toSerial) {
  toSerialQueue = &toSerial;
  // Both lines released: inputs with no pull-up of the chip's own, whose
  // 20-50 kohm is too weak for a PS/2 line (the device's pull-ups hold it).
  PORTD &= static_cast<uint8_t>(~((1 << ClockBit) | (1 << DataBit)));
  DDRD &= static_cast<uint8_t>(~((1 << ClockBit) | (1 << DataBit)));
  TCCR1A = 0;
  TCCR1B = (1 << CS11) | (1 << CS10);  // CpuHz / 64
  EICRA = (1 << ISC01);                // INT0 on a falling edge
  EIFR = 1 << INTF0;
  EIMSK = 1 << INT0;
}

void Ps2Poll(Queue& toDevice) {
  if (sendDone) {
    sendDone = false;
    if (sendAcked) {
      counts.toDevice = static_cast<uint16_t>(counts.toDevice + 1);
    } else {
      counts.notAcked = static_cast<uint16_t>(counts.notAcked + 1);
    }
  }
  uint16_t now = Now();
  cli();
  Mode m = mode;
  uint8_t i = bitIndex;
  uint16_t since = static_cast<uint16_t>(now - lastEdge);
  if (m == Mode::Receiving && since > FrameStallMs * TicksPerMs && since < 0x8000) {
    // A frame that stopped half way (the device gave up or went): dropped.
    bitIndex = 0;
    mode = Mode::Idle;
    counts.stalledFrames = static_cast<uint16_t>(counts.stalledFrames + 1);
  }
  sei();
  if (m == Mode::Sending) {
    if (i == 0 && static_cast<uint16_t>(now - sendStarted) > SendWaitMs * TicksPerMs) {
      AbandonSend();
      counts.notClocked = static_cast<uint16_t>(counts.notClocked + 1);
    } else if (i != 0 && since > FrameStallMs * TicksPerMs && since < 0x8000) {
      AbandonSend();
      counts.notAcked = static_cast<uint16_t>(counts.notAcked + 1);
    }
  } else if (m == Mode::Idle && i == 0) {
    if (held) {
      if (!toSerialQueue->Full()) {
        held = false;
        ClockRelease();
      }
    } else if (!toDevice.Empty()) {
      SendNext(toDevice);
    }
  }
}

const volatile Counts& Ps2Counts() { return counts; }

}  // namespace bridge
