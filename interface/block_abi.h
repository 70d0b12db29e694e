/* The calling contract and export signatures shared by every block library and its hosts.
 *
 * Contract (32-bit x86): arguments 1..3 in EAX, EDX, ECX; a fourth is pushed by the caller
 * and removed by the callee (4 bytes). A pin index arrives in AL, the upper 24 bits of EAX
 * are ignored. A pin count is returned in AL. EBX, ESI, EDI, EBP are preserved; the
 * direction flag is clear and the x87 stack empty on entry and on return. No export loads or
 * changes the x87 control word: all arithmetic runs under the caller's word.
 *
 * Arrays: a ValueArray is a run of 10-byte x87 extended values, slot i at byte 10*i, passed
 * as the address of slot 0 with no length. A PinName buffer receives a length byte and that
 * many characters. The host owns every array and buffer; a library keeps no pointer after
 * the call.
 *
 * Text pins (names starting with "$"): StringSlots, CalculateEx's fourth argument, is a
 * table of 32-bit pointers, entry i (at byte 4*i) for pin number i, one entry per pin
 * number up to the larger pin count. Input pin i and output pin i share entry i, so a
 * block never gives a text input and a text output the same number. For a text input the
 * entry points to its text, ending in NUL (a null entry is an empty text); for a text
 * output it points to a buffer of the host's, into which the block copies its text and one
 * NUL. Entries of numeric pins are neither read nor written, and a text pin's slot in the
 * inputs or outputs is not used. Example, a block with inputs "x", "$unit", "/RST" and
 * outputs "y", "cycles", "$label":
 *   strings[0]  numeric pins "x" and "y": not touched
 *   strings[1]  "$unit"'s text:    const char* unit = strings[1];  (may be null)
 *   strings[2]  "$label"'s buffer: copy at most the longest label and its NUL
 * A block is not told a buffer's size: the host gives at least the pin's longest text and
 * the NUL, as the block documents them. blockhost gives every text output 256 bytes and
 * fails a block that writes past them; a block writes no more than its longest text + 1,
 * and never more than 256 bytes.
 *
 * What a block may assume of a host: the arrays hold at least NumInputs and NumOutputs
 * slots; the state array holds the slots the block documents, up to 256 (blockhost gives
 * 256, a scenario's state-slots sets another count), kept unchanged between the calls of
 * one instance and not zeroed for it (SimStart prepares its slots); state slot 100 holds
 * the instance number (1 to 50) that a host which numbers instances writes before
 * SimStart (blockhost writes 1, or the scenario's instance), so a block keeps no data of
 * its own there; every call comes from the host's one thread. A numeric input is high
 * above 2.5 (whether 2.5 itself is high is each block's to say) and low below; hosts drive
 * 0 for low and 5 for high. A pin whose name starts with "/" acts when low, so it is
 * inactive at 5: blockhost check and fuzz hold such pins at 5 to reach a block's working
 * path.
 *
 * Failures: an export never returns a status. A failure leaves the call as a structured
 * exception with code BLOCK_FAILURE_CODE (see below); what the call wrote before stays.
 * This header compiles as C and as C++. */
#ifndef BLOCK_ABI_H
#define BLOCK_ABI_H

#include <stdint.h>

#if defined(__i386__)
/* GCC: first three arguments in EAX, EDX, ECX; the callee pops stack arguments. */
#define BLOCK_CALL __attribute__((regparm(3), stdcall))
#else
#define BLOCK_CALL
#endif

#ifdef __cplusplus
#define BLOCK_EXTERN_C extern "C"
#define BLOCK_NOEXCEPT noexcept
#else
#define BLOCK_EXTERN_C
#define BLOCK_NOEXCEPT
#endif

/* Bytes of one extended value in a ValueArray. */
#define BLOCK_VALUE_SIZE 10

/* Structured exception raised by a failing export. Customer bit set, severity error.
 * ExceptionInformation[0]: address of the message, an 8-bit ANSI text ending in NUL, valid
 *                          until the next call into the library;
 * ExceptionInformation[1]: its length in bytes;
 * ExceptionInformation[2]: the failure kind (BLOCK_FAILURE_*). */
#define BLOCK_FAILURE_CODE 0xE0424C4Bu
#define BLOCK_FAILURE_PARAMETERS 3
#define BLOCK_FAILURE_RANGE 1u /* a value outside its range, e.g. an instance number */
#define BLOCK_FAILURE_WRITE 2u /* a file the block keeps could not be written */

/* A PinName buffer of this size holds any name: a length byte and up to 255 characters. */
#define BLOCK_PIN_NAME_CAPACITY 256

typedef uint8_t BlockValue[BLOCK_VALUE_SIZE];

/* One function type per export, shared by the libraries (their declarations below must
 * have exactly these types: block_abi_check.cpp) and the hosts that call them. */
typedef uint8_t(BLOCK_CALL* BlockPinCountFn)(void) BLOCK_NOEXCEPT;
typedef void(BLOCK_CALL* BlockPinNameFn)(uint32_t index, uint8_t* name) BLOCK_NOEXCEPT;
typedef void(BLOCK_CALL* BlockRunFn)(const uint8_t* inputs, uint8_t* outputs,
                                     uint8_t* state) BLOCK_NOEXCEPT;
typedef void(BLOCK_CALL* BlockCalculateExFn)(const uint8_t* inputs, uint8_t* outputs,
                                             uint8_t* state, char** strings) BLOCK_NOEXCEPT;
typedef void(BLOCK_CALL* BlockConfigureFn)(uint8_t* state) BLOCK_NOEXCEPT;

/* The exports. Each library defines the subset its .def file lists, looked up by name.
 * Every call comes from the host's one thread, one at a time; no library keeps a pointer
 * it was given after the call returns. A library that breaks the contract on purpose (a
 * test's) defines BLOCK_ABI_NO_DECLARATIONS to use the macros and types alone. */
#ifndef BLOCK_ABI_NO_DECLARATIONS

/* [any time] The number of input pins, in AL. Touches nothing. */
BLOCK_EXTERN_C uint8_t BLOCK_CALL NumInputs(void) BLOCK_NOEXCEPT;
/* [any time] The number of output pins, in AL. Touches nothing. */
BLOCK_EXTERN_C uint8_t BLOCK_CALL NumOutputs(void) BLOCK_NOEXCEPT;
/* [any time] Writes input pin `index` (AL; the upper 24 bits are ignored) into the host's
 * `name` buffer: the length byte n, then n characters, exactly n + 1 bytes and no NUL (a
 * buffer of BLOCK_PIN_NAME_CAPACITY bytes holds any name). An index that names no pin
 * writes nothing. */
BLOCK_EXTERN_C void BLOCK_CALL InputName(uint32_t index, uint8_t* name) BLOCK_NOEXCEPT;
/* [any time] The same for output pin `index`. */
BLOCK_EXTERN_C void BLOCK_CALL OutputName(uint32_t index, uint8_t* name) BLOCK_NOEXCEPT;
/* [once per run and instance, before its first cycle] Prepares the instance's `state`
 * array (host-owned, at least the block's state slots, kept unchanged between calls);
 * `inputs` and `outputs` are passed as to the cycle and not touched. */
BLOCK_EXTERN_C void BLOCK_CALL SimStart(const uint8_t* inputs, uint8_t* outputs,
                                        uint8_t* state) BLOCK_NOEXCEPT;
/* [once per run and instance, after its last cycle] Ends the run (a block may save what it
 * keeps); the arrays as for SimStart. May fail. */
BLOCK_EXTERN_C void BLOCK_CALL SimStop(const uint8_t* inputs, uint8_t* outputs,
                                       uint8_t* state) BLOCK_NOEXCEPT;
/* [once per simulation step, between SimStart and SimStop] The cycle of a block without
 * text pins: reads `inputs` (at least NumInputs slots), writes some of `outputs` (at least
 * NumOutputs slots), reads and writes `state`. */
BLOCK_EXTERN_C void BLOCK_CALL Calculate(const uint8_t* inputs, uint8_t* outputs,
                                         uint8_t* state) BLOCK_NOEXCEPT;
/* [once per simulation step, between SimStart and SimStop] The cycle of a block with text
 * pins: as Calculate, plus the StringSlots table `strings` (pushed on the stack and removed
 * by the callee): entry i for pin i, a NUL-terminated text for a text input (null: empty),
 * a host buffer for a text output (as long as the pin's longest text and its NUL; each
 * block says how long). May fail. */
BLOCK_EXTERN_C void BLOCK_CALL CalculateEx(const uint8_t* inputs, uint8_t* outputs, uint8_t* state,
                                           char** strings) BLOCK_NOEXCEPT;
/* [any time outside the calls above] Shows the instance's settings, for example in a modal
 * message box; `state` is the instance's array. May fail. */
BLOCK_EXTERN_C void BLOCK_CALL Configure(uint8_t* state) BLOCK_NOEXCEPT;

#endif /* BLOCK_ABI_NO_DECLARATIONS */

#endif
