#include "temrix_block.h"

#include "x87.h"

namespace temrix {

void sim_start(uint8_t* state) { block::store_value(state, kLastInputSlot, -1.0L); }

void convert(const uint8_t* inputs, uint8_t* outputs, uint8_t* state) {
  const long double x = block::load_value(inputs, 0);

  // Each store hands its value on, so the next step's arithmetic starts only once the
  // output holds it: a trap in a later step leaves the earlier outputs whole, the later
  // ones and LastInput untouched.
  const long double hours = block::store_value(outputs, 0, block::whole_part(x));
  const long double minutes = (x - hours) * 60;
  const long double whole_minutes = block::store_value(outputs, 1, block::whole_part(minutes));
  block::store_value(outputs, 2, block::whole_part((minutes - whole_minutes) * 60));
  block::store_value(state, kLastInputSlot, x);
}

}  // namespace temrix
