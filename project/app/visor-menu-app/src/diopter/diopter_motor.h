// Diopter motor worker: one pending position per eye, merged while a write is in
// progress, written to the stepper motors' position attributes off the UI thread.
#pragma once

#define DIOPTER_MOTOR_LEFT "/sys/class/stepmotor/stepmotor1/position"
#define DIOPTER_MOTOR_RIGHT "/sys/class/stepmotor/stepmotor2/position"

// Starts the worker thread when it is not running.
void diopter_motor_start();
// Stops and joins it (program end and tests).
void diopter_motor_stop();
bool diopter_motor_running();
// Replaces the eye's pending position (0 or more) and wakes the worker.
void diopter_motor_post(int eye, int position);
// Writes "%d\n" to path once, logging the open failure or the write's result.
void motor_write_position(const char *path, int position);
