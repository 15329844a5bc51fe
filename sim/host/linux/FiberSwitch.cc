// The fast fiber switch on x86-64 Linux, in the assembler syntax of ELF
// (symbol types, sizes and visibility); the System V x86-64 ABI it follows is
// that of every x86-64 unix, and sim/host/posix/Fiber.cc declares and uses
// it. Another system writes the same instructions with its own directives.
#if defined(__x86_64__)
asm(R"(
    .text
    .p2align 4
    .globl phus_sim_switch_context
    .hidden phus_sim_switch_context
    .type phus_sim_switch_context, @function
phus_sim_switch_context:
    .cfi_startproc
    pushq %rbp
    pushq %rbx
    pushq %r12
    pushq %r13
    pushq %r14
    pushq %r15
    subq $8, %rsp
    stmxcsr (%rsp)
    fnstcw 4(%rsp)
    movq %rsp, (%rdi)
    movq %rsi, %rsp
    ldmxcsr (%rsp)
    fldcw 4(%rsp)
    addq $8, %rsp
    popq %r15
    popq %r14
    popq %r13
    popq %r12
    popq %rbx
    popq %rbp
    ret
    .cfi_endproc
    .size phus_sim_switch_context, .-phus_sim_switch_context

    .p2align 4
    .globl phus_sim_fiber_start
    .hidden phus_sim_fiber_start
    .type phus_sim_fiber_start, @function
phus_sim_fiber_start:
    .cfi_startproc
    .cfi_undefined rip
    movq %r12, %rdi
    callq *%r13
    ud2
    .cfi_endproc
    .size phus_sim_fiber_start, .-phus_sim_fiber_start
)");
#endif
