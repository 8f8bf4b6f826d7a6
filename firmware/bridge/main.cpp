// The bridge: a PS/2 host on two pins and a serial port on the board's USB
// chip, passing bytes both ways, byte for byte. Bytes from the serial side
// go to the device in the order they came; the device's bytes go to the
// serial side in the order it clocked them.
#include <avr/interrupt.h>
#include <avr/io.h>
#include "firmware/bridge/board.h"
#include "firmware/bridge/ps2_host.h"

namespace {

bridge::Queue toDevice;  // from the serial side, to be clocked out
bridge::Queue toSerial;  // from the device, to be written to the serial side
volatile uint16_t serialLost;

void SerialStart() {
  UBRR0 = bridge::SerialDivisor;
  UCSR0A = 1 << U2X0;
  UCSR0C = (1 << UCSZ01) | (1 << UCSZ00);  // 8N1
  UCSR0B = (1 << RXEN0) | (1 << TXEN0) | (1 << RXCIE0);
}

}  // namespace

// A byte from the serial side. The PC sends one byte and waits for its
// answer, so the queue only fills when something floods the port; what
// does not fit is dropped, never half kept.
ISR(USART_RX_vect) {
  uint8_t byte = UDR0;
  if (!toDevice.Put(byte)) serialLost = static_cast<uint16_t>(serialLost + 1);
}

int main() {
  SerialStart();
  bridge::Ps2Start(toSerial);
  sei();
  for (;;) {
    if ((UCSR0A & (1 << UDRE0)) && !toSerial.Empty()) UDR0 = toSerial.Take();
    bridge::Ps2Poll(toDevice);
  }
}
