/* The checking thunk's frame as the assembly sees it: the offset of every field it reads or
 * writes, and the values it puts into the callee-saved registers. One definition for both
 * sides: checked_call_i686.S uses these, and checked_call.h checks each offset against the
 * C++ declaration at compile time. Preprocessor definitions only: the assembler reads
 * this file too. */
#ifndef CHECKED_CALL_FRAME_H
#define CHECKED_CALL_FRAME_H

#define FRAME_FUNCTION 0
#define FRAME_EAX_IN 4
#define FRAME_EDX_IN 8
#define FRAME_ECX_IN 12
#define FRAME_STACK_ARG 16
#define FRAME_PUSH_STACK_ARG 20
#define FRAME_CONTROL_WORD 24
#define FRAME_EAX_OUT 28
#define FRAME_BYTES_REMOVED 32
#define FRAME_EBX_OUT 36
#define FRAME_ESI_OUT 40
#define FRAME_EDI_OUT 44
#define FRAME_EBP_OUT 48
#define FRAME_EFLAGS_OUT 52
#define FRAME_CONTROL_WORD_OUT 56
#define FRAME_STATUS_WORD_OUT 58
#define FRAME_TAG_WORD_OUT 60

/* Put into EBX, ESI, EDI and EBP before the call; they must come back unchanged. */
#define SENTINEL_EBX 0x8BADF00D
#define SENTINEL_ESI 0x5EED1E55
#define SENTINEL_EDI 0xD15EA5E5
#define SENTINEL_EBP 0x0BADCAFE

#endif
