/* lzreal.c - a realistic program for the decoder test: never run, only
 * built with cl65 -t atari, so that its code segment (about 20 KB of cc65
 * runtime, stdio, TGI and joystick drivers and this code) is the data
 * lzdecode.s decompresses on the machine. */
#include <conio.h>
#include <ctype.h>
#include <errno.h>
#include <joystick.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <tgi.h>
#include <time.h>

static int compare(const void *a, const void *b) {
  return *(const int *)a - *(const int *)b;
}

int main(void) {
  char buf[80];
  int v[20];
  int i;
  long l;
  FILE *f;
  char *p;
  time_t t;

  for (i = 0; i < 20; i++) v[i] = rand();
  qsort(v, 20, sizeof v[0], compare);
  sprintf(buf, "%d %ld %s %x %o %c %5.3s", v[0], (long)v[1] * v[2], "abc", v[3],
          v[4], 'x', "hello");
  sscanf(buf, "%d %ld", &i, &l);
  p = strdup(strtok(buf, " "));
  free(p);
  f = fopen("H:X", "w");
  fprintf(f, "%s\n", buf);
  fclose(f);
  l = strtol("1234", 0, 10) + atol("55") + atoi("3");
  printf("%lu %s\n", (unsigned long)l, strerror(errno));
  cprintf("%d", (int)clock());
  gotoxy(3, 4);
  cputs(buf);
  tgi_install(tgi_static_stddrv);
  tgi_init();
  tgi_line(0, 0, 100, 100);
  tgi_circle(50, 50, 20);
  tgi_outtextxy(10, 10, "hi");
  tgi_bar(1, 1, 5, 5);
  tgi_ellipse(40, 40, 10, 5);
  tgi_pieslice(30, 30, 10, 10, 0, 90);
  tgi_settextstyle(2, 2, TGI_TEXT_HORIZONTAL, TGI_FONT_BITMAP);
  tgi_done();
  t = time(0);
  strftime(buf, sizeof buf, "%Y-%m-%d %H:%M", localtime(&t));
  joy_install(joy_static_stddrv);
  i = joy_read(0);
  puts(bsearch(&v[3], v, 20, sizeof v[0], compare) ? "y" : "n");
  memmove(buf, buf + 1, 10);
  strncat(buf, "z", 1);
  return toupper(buf[0]) + i;
}
