#include "logo_decoder.h"

#include <setjmp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <jpeglib.h>

/* libjpeg's own error handler exits the process; this one jumps back into logo_decode_rgb. */
struct logo_error {
    struct jpeg_error_mgr pub;
    jmp_buf jump;
};

static void logo_error_exit(j_common_ptr cinfo) {
    struct logo_error* err = (struct logo_error*)cinfo->err;
    longjmp(err->jump, 1);
}

/* A warning means damaged data that libjpeg would paper over with grey: no logo is better. */
static void logo_emit_message(j_common_ptr cinfo, int msg_level) {
    if (msg_level < 0) {
        struct logo_error* err = (struct logo_error*)cinfo->err;
        longjmp(err->jump, 1);
    }
}

static void logo_output_message(j_common_ptr cinfo) {
    (void)cinfo;
}

int logo_decode_rgb(const unsigned char* data, size_t size, unsigned char** pixels, int* width,
                    int* height) {
    struct jpeg_decompress_struct cinfo;
    struct logo_error err;
    /* Set between setjmp and longjmp, so it must live in memory, not in a register. */
    unsigned char* volatile out = NULL;

    if (data == NULL || size == 0 || (size_t)(unsigned long)size != size)
        return 0;

    memset(&cinfo, 0, sizeof cinfo);
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = logo_error_exit;
    err.pub.emit_message = logo_emit_message;
    err.pub.output_message = logo_output_message;
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        free(out);
        return 0;
    }

    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, data, (unsigned long)size);
    if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK)
        longjmp(err.jump, 1);
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    if (cinfo.output_components != 3)
        longjmp(err.jump, 1);

    {
        const size_t stride = (size_t)cinfo.output_width * 3;
        out = (unsigned char*)malloc(stride * cinfo.output_height);
        if (out == NULL)
            longjmp(err.jump, 1);
        while (cinfo.output_scanline < cinfo.output_height) {
            JSAMPROW row = out + stride * cinfo.output_scanline;
            if (jpeg_read_scanlines(&cinfo, &row, 1) != 1)
                longjmp(err.jump, 1);
        }
    }
    jpeg_finish_decompress(&cinfo);

    *pixels = out;
    *width = (int)cinfo.output_width;
    *height = (int)cinfo.output_height;
    jpeg_destroy_decompress(&cinfo);
    return 1;
}
