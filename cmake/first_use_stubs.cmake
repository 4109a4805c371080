# Writes the stubs through which a shared library is loaded on its first call instead of at
# start (see first_use.cmake): one exported function of the library becomes one hidden
# function of ours of the same name, which jumps to the library's own once the library is
# open. Run at build time:
#   cmake -DLIBRARY=<file> -DNAME=<name> [-DLOAD=<name dlopen is given>] -DOUTPUT=<file.cpp> -DNM=<nm> -DOBJDUMP=<objdump> -P first_use_stubs.cmake
# NAME is the one pemrik_first_use::load knows the library by. LOAD defaults to the library's
# SONAME, the name the dynamic loader itself would look for.
foreach(input IN ITEMS LIBRARY NAME OUTPUT NM OBJDUMP)
  if(NOT ${input})
    message(FATAL_ERROR "first_use_stubs.cmake: ${input} is not given")
  endif()
endforeach()
if(NOT LOAD)
  execute_process(COMMAND ${OBJDUMP} -p ${LIBRARY} OUTPUT_VARIABLE header RESULT_VARIABLE failed)
  if(failed OR NOT header MATCHES "\n *SONAME +([^\n ]+)")
    message(FATAL_ERROR "first_use_stubs.cmake: ${LIBRARY} has no SONAME")
  endif()
  set(LOAD ${CMAKE_MATCH_1})
endif()

execute_process(COMMAND ${NM} -D --defined-only --format=posix ${LIBRARY} OUTPUT_VARIABLE table RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "first_use_stubs.cmake: ${NM} could not read ${LIBRARY}")
endif()
# Functions only (T, and i for those chosen at load time), under their default version.
# Data cannot be reached through a jump: a caller that uses the library's data fails to link,
# which is the sign to link that library as usual. Names of the C++ standard library that a
# library happens to export stay with the standard library.
string(REGEX MATCHALL "[^\n]+" lines "${table}")
set(names)
foreach(line IN LISTS lines)
  if(line MATCHES "^([A-Za-z_][A-Za-z0-9_]*)(@@[^ ]+)? [Ti] ")
    set(name ${CMAKE_MATCH_1})
    if(NOT name MATCHES "^(_init|_fini|_ZN?K?St|_ZN?K?9__gnu_cxx|_ZN?K?10__cxxabiv1)")
      list(APPEND names ${name})
    endif()
  endif()
endforeach()
list(REMOVE_DUPLICATES names)
list(LENGTH names count)
if(count EQUAL 0)
  message(FATAL_ERROR "first_use_stubs.cmake: ${LIBRARY} exports no function")
endif()

# Each stub jumps through its slot; an empty slot sends it, with its index in r11, to the
# common entry, which keeps every argument register, asks the resolver for the address and
# jumps there as if the caller had called the library directly. The slots, 8 bytes for
# each function of the library (over 40 KB for some), lie in a section of their own beside
# .bss, so that the variables the program writes before main stay close together.
set(stubs "")
set(strings "")
set(offsets "")
set(index 0)
foreach(name IN LISTS names)
  math(EXPR slot "${index} * 8")
  string(APPEND stubs
    "  .globl ${name}\n  .hidden ${name}\n  .type ${name}, @function\n  .p2align 4\n${name}:\n"
    "  endbr64\n  movq .Lslots+${slot}(%rip), %r11\n  testq %r11, %r11\n  jz 1f\n  jmpq *%r11\n"
    "1:\n  movl $${index}, %r11d\n  jmp .Lresolve\n  .size ${name}, .-${name}\n")
  string(APPEND strings ".Lname${index}: .asciz \"${name}\"\n")
  string(APPEND offsets "  .long .Lname${index} - .Lnames\n")
  math(EXPR index "${index} + 1")
endforeach()
math(EXPR slot_bytes "${count} * 8")
string(MAKE_C_IDENTIFIER "${NAME}" ID)

file(CONFIGURE OUTPUT ${OUTPUT} @ONLY CONTENT [==[
// Generated from @LIBRARY@ by first_use_stubs.cmake: @count@ functions of @LOAD@,
// each opening the library on its first call.
#include "pemrik_first_use/resolve.hpp"

__asm__(R"(
  .text
@stubs@
  .p2align 4
.Lresolve:
  pushq %rbp
  movq %rsp, %rbp
  pushq %rdi
  pushq %rsi
  pushq %rdx
  pushq %rcx
  pushq %r8
  pushq %r9
  pushq %rax
  pushq %r10
  subq $128, %rsp
  movdqu %xmm0, 0(%rsp)
  movdqu %xmm1, 16(%rsp)
  movdqu %xmm2, 32(%rsp)
  movdqu %xmm3, 48(%rsp)
  movdqu %xmm4, 64(%rsp)
  movdqu %xmm5, 80(%rsp)
  movdqu %xmm6, 96(%rsp)
  movdqu %xmm7, 112(%rsp)
  leaq .Lload(%rip), %rdi
  leaq .Lnames(%rip), %rsi
  leaq .Loffsets(%rip), %rdx
  leaq .Lslots(%rip), %rcx
  leaq .Lhandle(%rip), %r8
  movl %r11d, %r9d
  call pemrik_first_use_resolve
  movq %rax, %r11
  movdqu 0(%rsp), %xmm0
  movdqu 16(%rsp), %xmm1
  movdqu 32(%rsp), %xmm2
  movdqu 48(%rsp), %xmm3
  movdqu 64(%rsp), %xmm4
  movdqu 80(%rsp), %xmm5
  movdqu 96(%rsp), %xmm6
  movdqu 112(%rsp), %xmm7
  addq $128, %rsp
  popq %r10
  popq %rax
  popq %r9
  popq %r8
  popq %rcx
  popq %rdx
  popq %rsi
  popq %rdi
  popq %rbp
  jmpq *%r11

  .section .rodata
  .globl pemrik_first_use_load_@ID@
  .hidden pemrik_first_use_load_@ID@
pemrik_first_use_load_@ID@:
.Lload: .asciz "@LOAD@"
.Lnames:
@strings@
  .p2align 2
.Loffsets:
@offsets@
  .section pemrik_first_use_slots, "aw", @nobits
  .p2align 3
.Lslots: .zero @slot_bytes@
  .bss
  .p2align 3
  .globl pemrik_first_use_handle_@ID@
  .hidden pemrik_first_use_handle_@ID@
pemrik_first_use_handle_@ID@:
.Lhandle: .zero 8
  .text
)");

// Known to pemrik_first_use::load by its name, so a caller can open it before a call.
extern "C" {
[[gnu::visibility("hidden")]] extern const char pemrik_first_use_load_@ID@[];
[[gnu::visibility("hidden")]] extern void* pemrik_first_use_handle_@ID@;
}
// Registered before main by a constructor that writes no variable of its own: a flag set
// here would dirty a page of its own in every program, once per stubbed library.
namespace {
[[gnu::constructor]] void register_library() {
  pemrik_first_use_register("@NAME@", pemrik_first_use_load_@ID@, &pemrik_first_use_handle_@ID@);
}
}
]==])
