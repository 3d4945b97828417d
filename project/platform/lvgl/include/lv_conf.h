// Configuration of the graphics library shared by the four screen programs: 32-bit
// colour, 32-bit coordinates, the port's tick, heap memory, logging and asserts, flex,
// the default theme, the file-system drivers, decoders and the FreeType adapter.
#pragma once

#define LV_COLOR_DEPTH 32
#define LV_COLOR_SCREEN_TRANSP 1
#define LV_COLOR_MIX_ROUND_OFS 128
#define LV_COLOR_CHROMA_KEY lv_color_hex(0x00ff00)

#define LV_USE_LARGE_COORD 1
#define LV_MEM_CUSTOM 1

#define LV_TICK_CUSTOM 1
#define LV_TICK_CUSTOM_SYS_TIME_EXPR (lv_port_tick_get())

#define LV_DISP_DEF_REFR_PERIOD 30
#define LV_INDEV_DEF_READ_PERIOD 30
#define LV_INDEV_DEF_LONG_PRESS_TIME 400
#define LV_INDEV_DEF_LONG_PRESS_REP_TIME 100
#define LV_DPI_DEF 130
#define LV_INV_BUF_SIZE 32

#define LV_USE_LOG 1
#define LV_LOG_LEVEL LV_LOG_LEVEL_WARN
#define LV_LOG_PRINTF 1
#define LV_USE_ASSERT_NULL 1
#define LV_USE_ASSERT_MALLOC 1
#define LV_USE_ASSERT_OBJ 1

#define LV_USE_FLEX 1
#define LV_USE_GRID 0
#define LV_USE_THEME_DEFAULT 1
#define LV_THEME_DEFAULT_DARK 0

#define LV_FONT_MONTSERRAT_12 1
#define LV_FONT_MONTSERRAT_14 1
#define LV_FONT_MONTSERRAT_16 1
#define LV_FONT_MONTSERRAT_18 1
#define LV_FONT_MONTSERRAT_20 1
#define LV_FONT_MONTSERRAT_22 1
#define LV_FONT_MONTSERRAT_24 1
#define LV_FONT_MONTSERRAT_28 1
#define LV_FONT_MONTSERRAT_32 1
#define LV_FONT_DEFAULT (&lv_font_montserrat_14)
#define LV_TXT_ENC LV_TXT_ENC_UTF8

#define LV_USE_LABEL 1
#define LV_LABEL_LONG_TXT_HINT 0
#define LV_USE_IMG 1
#define LV_USE_LINE 1
#define LV_USE_BAR 1
#define LV_USE_BTN 1
#define LV_USE_TEXTAREA 1

#define LV_USE_FS_STDIO 1
#define LV_FS_STDIO_LETTER 'A'
#define LV_FS_STDIO_PATH ""
#define LV_USE_FS_POSIX 1
#define LV_FS_POSIX_LETTER 'P'
#define LV_FS_POSIX_PATH ""

#define LV_USE_PNG 1
#define LV_USE_BMP 1
#define LV_IMG_CACHE_DEF_SIZE 8

#define LV_USE_FREETYPE 1
#define LV_FREETYPE_CACHE_SIZE 16384
