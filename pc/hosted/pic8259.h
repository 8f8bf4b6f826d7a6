// 8259A programmable interrupt controller, master only (IRQ 0..7), as the
// PC's BIOS leaves it: fully nested mode, IRQ 0 the highest priority, no
// automatic end of interrupt.
//
// Modelled: the request, in-service and mask registers; non-specific EOI
// (0x20 to port 0x20); a request is held back while it or a higher one is in
// service. Left out: the slave 8259, specific EOI and rotation, polling, and
// the initialisation words beyond accepting them.
// Facts: Intel 8259A data sheet; IBM PC/AT technical reference (ports 0x20/0x21).
#pragma once

#include <stdint.h>

namespace hosted {

class Pic8259 {
 public:
  enum class Port : uint16_t { Command = 0x20, Data = 0x21 };
  enum class Command : uint8_t {
    NonSpecificEoi = 0x20,
    ReadIrr = 0x0A,
    ReadIsr = 0x0B,
  };
  // Bits of a write to the command port that tell its kind.
  enum class CommandBit : uint8_t {
    Icw1 = 0x10,  // an initialisation word 1
    Ocw3 = 0x08,  // operation word 3 (else 2)
  };

  uint8_t In(uint16_t port);
  void Out(uint16_t port, uint8_t value);

  void Raise(int irq);  // an edge on request line irq
  // The IRQ that would be delivered now, or -1.
  int Deliverable() const;
  // Moves the deliverable request into service (the CPU's acknowledge).
  int Acknowledge();

  uint8_t irr = 0;        // requests waiting
  uint8_t isr = 0;        // in service
  uint8_t imr = 0;        // masked
  uint32_t eoiCount = 0;  // test probe: non-specific EOIs seen

 private:
  bool readIsr_ = false;
  int initWordsLeft_ = 0;
};

}  // namespace hosted
