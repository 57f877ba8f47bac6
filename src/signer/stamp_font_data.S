/* DejaVu Sans, compiled into the agent so the stamp can carry Turkish letters offline. */
    .section .rodata
    .global dorvek_stamp_font_start
    .global dorvek_stamp_font_end
    .balign 16
dorvek_stamp_font_start:
    .incbin STAMP_FONT_PATH
dorvek_stamp_font_end:
    .section .note.GNU-stack,"",@progbits
