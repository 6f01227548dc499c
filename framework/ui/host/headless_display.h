/* SPDX-License-Identifier: MIT */
/* The headless window system: the host's "native window" is this record, owned by the host (a test).
 * The plug-in's child window paints into the parent's pixels, takes its input from the queue and its
 * time from nowMs. Plain C layout, so a host needs nothing but this header. */
#ifndef VST2FW_HEADLESS_DISPLAY_H
#define VST2FW_HEADLESS_DISPLAY_H

#include <stdint.h>

#define HEADLESS_DISPLAY_MAGIC 0x48646c73u /* "Hdls" */
#define HEADLESS_MAX_INPUT 64

enum HeadlessInputKind { HEADLESS_LEFT_DOWN = 1, HEADLESS_LEFT_UP = 2, HEADLESS_MOVE = 3 };

struct HeadlessInput {
    int32_t kind; /* HeadlessInputKind */
    int32_t x;    /* in the parent's pixels */
    int32_t y;
};

struct HeadlessDisplay {
    uint32_t magic; /* HEADLESS_DISPLAY_MAGIC, else the parent is not a window */
    int32_t width;  /* the parent's size in pixels */
    int32_t height;
    uint32_t* pixels;     /* width × height words 0xAARRGGBB, rows top to bottom; host-owned */
    int64_t nowMs;        /* the clock, moved by the host */
    int32_t refuseTimers; /* nonzero: timers cannot be set */
    /* pending input, consumed when the plug-in pumps its window */
    int32_t inputCount;
    struct HeadlessInput input[HEADLESS_MAX_INPUT];
    /* the child window, kept by the plug-in */
    int32_t childCount; /* windows currently inside this parent */
    int32_t childX;
    int32_t childY;
    int32_t childWidth;
    int32_t childHeight;
    int32_t childVisible;
    int32_t childTimerRunning;
    int64_t blitCount; /* paints delivered into pixels */
};

#endif
