# Links with gold where the tool chain has it (binutils ships it beside ld.bfd):
# the test and benchmark programs each take the static application library whole,
# and gold links them in a fraction of ld.bfd's time, which counts on a small
# machine. -DVANTREL_GOLD_LINKER=OFF keeps the default linker.
option(VANTREL_GOLD_LINKER "Link with gold when the tool chain has it" ON)
if(VANTREL_GOLD_LINKER)
  include(CheckLinkerFlag)
  check_linker_flag(CXX -fuse-ld=gold VANTREL_HAVE_GOLD)
  if(VANTREL_HAVE_GOLD)
    add_link_options(-fuse-ld=gold)
  endif()
endif()
