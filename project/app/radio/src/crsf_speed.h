// Exact CRSF line rate through termios2.
#pragma once

// Sets input and output speed to baud; -1 with errno and the failing ioctl's name in *step.
int crsf_speed_set(int fd, int baud, const char **step);
