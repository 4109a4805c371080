# The 32 × 32 window icon (a PNG of the logo mark), embedded as it is.
  .section .rodata.pemrik_icon,"a"
  .globl pemrik_window_icon
  .globl pemrik_window_icon_end
pemrik_window_icon:
  .incbin PEMRIK_WINDOW_ICON
pemrik_window_icon_end:
  .section .note.GNU-stack,"",@progbits
