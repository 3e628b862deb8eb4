/* Decodes the about box's logo, a JPEG held in memory, with libjpeg. Plain C so that libjpeg's
   longjmp out of a failed decode never crosses a C++ frame. */
#pragma once

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Decodes the JPEG in data[0..size) into 8-bit RGB, three bytes a pixel, rows top down with no
   padding. On success returns 1 and sets *pixels (release with free()), *width and *height. On any
   failure, including data that libjpeg only warns about (a truncated or damaged scan), returns 0,
   leaves the outputs untouched and has nothing to release. Prints nothing. */
int logo_decode_rgb(const unsigned char* data, size_t size, unsigned char** pixels, int* width,
                    int* height);

#ifdef __cplusplus
}
#endif
