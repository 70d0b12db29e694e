/* Compile-only: block_abi.h compiles as C, and in C too each export fits its typedef (an
 * incompatible pointer type is an error under -Werror). */
#include "block_abi.h"

BlockPinCountFn block_abi_check_pin_count(void) { return NumInputs; }
BlockPinNameFn block_abi_check_pin_name(void) { return InputName; }
BlockRunFn block_abi_check_run(void) { return SimStart; }
BlockCalculateExFn block_abi_check_calculate_ex(void) { return CalculateEx; }
BlockConfigureFn block_abi_check_configure(void) { return Configure; }
