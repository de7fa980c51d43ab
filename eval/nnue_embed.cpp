// The default network, built into the program by the assembler: the bytes of
// eval/nets/default.nnue (the path comes from the build, ORVANE_DEFAULT_NET) and their
// count, read by nnue_read_embedded.

#if !defined(ORVANE_DEFAULT_NET)
#error "ORVANE_DEFAULT_NET must name the network file to embed"
#endif

asm(".section .rodata\n"
    ".balign 64\n"
    ".globl orvane_default_net\n"
    ".type orvane_default_net, @object\n"
    "orvane_default_net:\n"
    ".incbin \"" ORVANE_DEFAULT_NET "\"\n"
    "orvane_default_net_end:\n"
    ".size orvane_default_net, orvane_default_net_end - orvane_default_net\n"
    ".balign 8\n"
    ".globl orvane_default_net_size\n"
    ".type orvane_default_net_size, @object\n"
    "orvane_default_net_size:\n"
    ".quad orvane_default_net_end - orvane_default_net\n"
    ".size orvane_default_net_size, 8\n"
    ".previous\n");
