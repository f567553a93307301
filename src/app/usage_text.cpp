#include "app/usage_text.h"

#include "app/version.h"

namespace app {

std::string_view usageText() {
  return "Usage: razereze [--mono | --color] [--palette=pc|terminal] [--no-scan-codes]\n"
         "                [--] [FILE]\n"
         "       razereze --show [FILE]\n"
         "       razereze --set [--hotkey NAME] [--password-stdin | --no-password] [FILE]\n"
         "       razereze --image DISK.IMG [--partition N] [FILE]\n"
         "       razereze --image DISK.IMG [--partition N] --show [FILE]\n"
         "       razereze --image DISK.IMG [--partition N] --set [--hotkey NAME] ... [FILE]\n"
         "       razereze --keys [--no-scan-codes] | --help | --version\n"
         "       razereze --check-options [OPTIONS] [FILE]\n"
         "\n"
         "Sets the password and the hot key stored in ZOD's program file FILE (ZOD.COM\n"
         "when no FILE, or more than one, is given), in a full-screen dialogue.\n"
         "The file is edited in a copy, $$ZOD.TMP, in the current directory; the previous\n"
         "file is kept there as ZOD.BAK.\n"
         "\n"
         "  --mono     monochrome screen, whatever the terminal can show\n"
         "  --color    colour screen, also where NO_COLOR is set\n"
         "  --palette=pc        the PC's own 16 colours, where the terminal has 256 or\n"
         "                      24-bit colours (the default)\n"
         "  --palette=terminal  the terminal's own 16 colours, as its theme sets them\n"
         "  --no-scan-codes     on the Linux console, read the hot key through the\n"
         "                      console's keymap, not as the keyboard's scan codes\n"
         "  --show     print the stored hot key and whether a password is set\n"
         "  --set      change the settings without the dialogue, as it would:\n"
         "    --hotkey NAME     the hot key, e.g. CTRL-A, ALT-1, UNDEF-Q\n"
         "    --password-stdin  the password, one line of at most 8 characters on stdin\n"
         "    --no-password     the empty password\n"
         "  --image DISK.IMG  FILE is a DOS path in the FAT disk image DISK.IMG (default\n"
         "                    ZOD.COM in its root directory), ZOD.BAK goes to FILE's\n"
         "                    directory there; edited on a copy that then takes the\n"
         "                    image's name, without mounting it (needs mtools)\n"
         "    --partition N   the partition of an image with an MBR partition table\n"
         "                    (default: the first FAT partition)\n"
         "  --keys     show what each key sends: which hot keys the terminal can send\n"
         "  --check-options  only check the options and FILE as a run would take them:\n"
         "             status 0, or 64 and the reason; nothing is opened or shown\n"
         "  --help     show this help and exit (also -h)\n"
         "  --version  show the version and exit\n"
         "  --         end of options: a FILE beginning with '-' follows\n"
         "\n"
         "The screen and the keys are /dev/tty's where standard input or output is\n"
         "redirected; only the lines about the file go to standard output.\n"
         "A terminal smaller than 80 x 25 shows a notice until it is made bigger;\n"
         "Escape leaves there too.\n"
         "\n"
         "Exit status: 0 done or cancelled; 1 no terminal, or a window that could not be\n"
         "opened; 2 the file cannot be opened, is not 1,083 bytes long, or could not be\n"
         "read, copied or replaced, or the disk image cannot be used; 64 bad usage;\n"
         "128 + n ended by signal n.\n";
}

std::string_view versionText() {
  // RAZEREZE_VERSION has to be a string literal, as it is joined to its neighbours at compile
  // time; the space before it keeps it from being read as a literal suffix.
  return "razereze " RAZEREZE_VERSION " (utility to configure ZOD release 1.3)\n";
}

}  // namespace app
