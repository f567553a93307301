/* The batch benchmark's reference: the smallest C program that changes a settings field of
 * ZOD.COM in the current directory with the same safe steps as `razereze --set`, and
 * nothing else: lock the directory and the file, copy the image to a new $$ZOD.TMP, write
 * the field in the copy, give it the image's mode and flush it, keep the image as ZOD.BAK
 * by a hard link, rename the copy over the image, flush the directory. Its time is what
 * those system calls cost; the difference to razereze's is razereze's own overhead.
 *
 *   safe_set_peer          exit 0 when the image was replaced, 1 on any failure */

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

enum { ImageSize = 1083, FieldOffset = 114, FieldSize = 25 };

static const char FieldBytes[FieldSize] = "ALT-Q\0  \0\0\0\0\0\0\0\020\010";

int main(void) {
  const int directory = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const int image = open("ZOD.COM", O_RDONLY | O_NOCTTY | O_CLOEXEC);
  if (directory < 0 || image < 0) return 1;
  if (flock(directory, LOCK_EX | LOCK_NB) != 0 || flock(image, LOCK_EX | LOCK_NB) != 0) return 1;
  struct stat info;
  if (fstat(image, &info) != 0 || info.st_size != ImageSize) return 1;

  const int copy = open("$$ZOD.TMP", O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (copy < 0) return 1;
  char bytes[4096];
  const ssize_t got = read(image, bytes, sizeof bytes);
  if (got != ImageSize || pwrite(copy, bytes, (size_t)got, 0) != got) return 1;
  if (pwrite(copy, FieldBytes, FieldSize, FieldOffset) != FieldSize) return 1;
  if (fchmod(copy, info.st_mode & 07777) != 0 || fsync(copy) != 0 || close(copy) != 0) return 1;

  unlink("ZOD.BAK");
  if (link("ZOD.COM", "ZOD.BAK") != 0 || rename("$$ZOD.TMP", "ZOD.COM") != 0) return 1;
  if (fsync(directory) != 0) return 1;
  printf("\nOriginal file ZOD.COM has been renamed to ZOD.BAK\n");
  return fflush(stdout) == 0 ? 0 : 1;
}
