/* checked_call_run(CheckedCallFrame*): cdecl. Calls frame->function under the register
 * contract with sentinel values in EBX/ESI/EDI/EBP and records registers, flags, ESP and
 * the x87 state after the return. A structured exception raised inside the call is caught
 * by an SEH record installed here; the handler (checked_call.cpp) records it and resumes at
 * checked_call_resume. Single-threaded: the thunk's own state lives in globals. */

#include "checked_call_frame.h"

        .bss
        .balign 4
frame:          .long 0
target:         .long 0
saved_esp:      .long 0
esp_before:     .long 0
esp_after:      .long 0
host_word:      .word 0
st0_status:     .word 0
fpu_env:        .space 28

        .text
        .globl _checked_call_run
        .globl _checked_call_resume
_checked_call_run:
        pushl   %ebp
        pushl   %ebx
        pushl   %esi
        pushl   %edi
        movl    20(%esp), %eax
        movl    %eax, frame
        movl    FRAME_FUNCTION(%eax), %ecx
        movl    %ecx, target
        fnstcw  host_word
        /* SEH registration record on the stack: previous record, handler. */
        pushl   $_checked_call_seh_handler
        pushl   %fs:0
        movl    %esp, %fs:0
        movl    %esp, saved_esp
        cmpl    $0, FRAME_PUSH_STACK_ARG(%eax)
        je      1f
        pushl   FRAME_STACK_ARG(%eax)
1:      movl    %esp, esp_before
        /* A word that unmasks an exception must not find that exception's flag set, or the
         * callee's first x87 instruction would trap on what came before the call: the flags
         * are cleared (fnclex is slow) only when one the word unmasks is set. */
        movw    FRAME_CONTROL_WORD(%eax), %cx
        andw    $0x3F, %cx
        cmpw    $0x3F, %cx
        je      2f
        fnstsw  st0_status
        notw    %cx
        andw    st0_status, %cx
        testw   $0x3F, %cx
        jz      2f
        fnclex
2:      fldcw   FRAME_CONTROL_WORD(%eax)
        movl    $SENTINEL_EBX, %ebx
        movl    $SENTINEL_ESI, %esi
        movl    $SENTINEL_EDI, %edi
        movl    $SENTINEL_EBP, %ebp
        movl    FRAME_ECX_IN(%eax), %ecx
        movl    FRAME_EDX_IN(%eax), %edx
        movl    FRAME_EAX_IN(%eax), %eax
        call    *target
        movl    %esp, esp_after
        pushl   %eax
        movl    frame, %eax
        popl    FRAME_EAX_OUT(%eax)
        movl    %ebx, FRAME_EBX_OUT(%eax)
        movl    %esi, FRAME_ESI_OUT(%eax)
        movl    %edi, FRAME_EDI_OUT(%eax)
        movl    %ebp, FRAME_EBP_OUT(%eax)
        pushfl
        popl    FRAME_EFLAGS_OUT(%eax)
        fnstcw  FRAME_CONTROL_WORD_OUT(%eax)
        movl    esp_after, %ecx
        subl    esp_before, %ecx
        movl    %ecx, FRAME_BYTES_REMOVED(%eax)
        /* The register stack: TOP 0, no exception pending and st(0) empty (fxam, which
         * would trap on a pending exception, runs only once none is) is the balanced stack
         * of a callee that popped what it pushed; the unit needs no reset. Under a word that
         * masks every exception none can be pending, and one status word read after fxam
         * tells both (fnstsw waits for the unit: the slowest step of the common path).
         * Anything else takes the tag word from fnstenv and resets the unit (fnstenv and
         * fninit are slow, so they are kept for that case). */
        movw    FRAME_CONTROL_WORD_OUT(%eax), %cx
        andw    $0x3F, %cx
        cmpw    $0x3F, %cx
        jne     5f
        movl    %eax, %edx
        fxam
        fnstsw  %ax             /* the register form: the status word without a store */
        movl    %eax, %ecx
        movl    %edx, %eax
        movw    %cx, FRAME_STATUS_WORD_OUT(%eax)
        testw   $0x3880, %cx
        jnz     3f
        andw    $0x4500, %cx
        cmpw    $0x4100, %cx
        jne     3f
        /* The status word of the call itself: fxam set only its condition codes. */
        andw    $0xB8FF, FRAME_STATUS_WORD_OUT(%eax)
        jmp     6f
5:      fnstsw  FRAME_STATUS_WORD_OUT(%eax)
        movw    FRAME_STATUS_WORD_OUT(%eax), %cx
        testw   $0x3880, %cx
        jnz     3f
        fxam
        fnstsw  st0_status
        movw    st0_status, %cx
        andw    $0x4500, %cx
        cmpw    $0x4100, %cx
        jne     3f
6:      movw    $0xFFFF, FRAME_TAG_WORD_OUT(%eax)
        movl    saved_esp, %esp
        popl    %fs:0
        addl    $4, %esp
        jmp     4f
3:      fnstenv fpu_env
        movw    fpu_env+8, %cx
        movw    %cx, FRAME_TAG_WORD_OUT(%eax)
_checked_call_resume:
        movl    saved_esp, %esp
        popl    %fs:0
        addl    $4, %esp
        fninit
4:      fldcw   host_word
        cld
        popl    %edi
        popl    %esi
        popl    %ebx
        popl    %ebp
        ret
