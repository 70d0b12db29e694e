/* checked_call_run(CheckedCallFrame*): cdecl. Calls frame->function under the register
 * contract with sentinel values in EBX/ESI/EDI/EBP and records registers, flags, ESP and
 * the x87 state after the return. A structured exception raised inside the call is caught
 * by an SEH record installed here; the handler (checked_call.cpp) records it and resumes at
 * checked_call_resume. Single-threaded: the thunk's own state lives in globals. */

        .set FUNCTION, 0
        .set EAX_IN, 4
        .set EDX_IN, 8
        .set ECX_IN, 12
        .set STACK_ARG, 16
        .set PUSH_STACK_ARG, 20
        .set CONTROL_WORD, 24
        .set EAX_OUT, 28
        .set BYTES_REMOVED, 32
        .set EBX_OUT, 36
        .set ESI_OUT, 40
        .set EDI_OUT, 44
        .set EBP_OUT, 48
        .set EFLAGS_OUT, 52
        .set CONTROL_WORD_OUT, 56
        .set STATUS_WORD_OUT, 58
        .set TAG_WORD_OUT, 60

        .bss
        .balign 4
frame:          .long 0
target:         .long 0
saved_esp:      .long 0
esp_before:     .long 0
esp_after:      .long 0
host_word:      .word 0
        .word 0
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
        movl    FUNCTION(%eax), %ecx
        movl    %ecx, target
        fnstcw  host_word
        /* SEH registration record on the stack: previous record, handler. */
        pushl   $_checked_call_seh_handler
        pushl   %fs:0
        movl    %esp, %fs:0
        movl    %esp, saved_esp
        cmpl    $0, PUSH_STACK_ARG(%eax)
        je      1f
        pushl   STACK_ARG(%eax)
1:      movl    %esp, esp_before
        fldcw   CONTROL_WORD(%eax)
        cld
        movl    $0x8BADF00D, %ebx
        movl    $0x5EED1E55, %esi
        movl    $0xD15EA5E5, %edi
        movl    $0x0BADCAFE, %ebp
        movl    ECX_IN(%eax), %ecx
        movl    EDX_IN(%eax), %edx
        movl    EAX_IN(%eax), %eax
        call    *target
        movl    %esp, esp_after
        pushl   %eax
        movl    frame, %eax
        popl    EAX_OUT(%eax)
        movl    %ebx, EBX_OUT(%eax)
        movl    %esi, ESI_OUT(%eax)
        movl    %edi, EDI_OUT(%eax)
        movl    %ebp, EBP_OUT(%eax)
        pushfl
        popl    EFLAGS_OUT(%eax)
        fnstcw  CONTROL_WORD_OUT(%eax)
        fnstsw  STATUS_WORD_OUT(%eax)
        fnstenv fpu_env
        movw    fpu_env+8, %cx
        movw    %cx, TAG_WORD_OUT(%eax)
        movl    esp_after, %ecx
        subl    esp_before, %ecx
        movl    %ecx, BYTES_REMOVED(%eax)
_checked_call_resume:
        movl    saved_esp, %esp
        popl    %fs:0
        addl    $4, %esp
        fnclex
        fninit
        fldcw   host_word
        cld
        popl    %edi
        popl    %esi
        popl    %ebx
        popl    %ebp
        ret
