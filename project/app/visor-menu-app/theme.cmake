# The menu's look: scale, fonts, styles and the gradient label (theme/), the language
# switch and its tables (lang/), image decoding, scaling and loading and the backgrounds
# (images/).
find_package(PNG REQUIRED)
find_package(JPEG REQUIRED)
file(GLOB MENU_LANG_TABLES CONFIGURE_DEPENDS ${MENU_SRC}/lang/lang_*.cpp)
vq_layer(vq_menu_theme DIRS src/theme src/lang src/images
  SOURCES src/theme/ui_scale.cpp src/theme/fonts.cpp src/theme/styles.cpp src/theme/gradient_label.cpp src/theme/text_fit.cpp
          src/lang/lang.cpp ${MENU_LANG_TABLES}
          src/images/image_decode.cpp src/images/image_scale.cpp src/images/image_scale_rga.cpp
          src/images/image_loader.cpp src/images/backgrounds.cpp
  LIBS vq_menu_settings lvgl vq_rga PNG::PNG JPEG::JPEG)

vq_unit_test(menu_scale_test SOURCES test/ui_scale_test.cpp LIBS vq_menu_theme)
vq_unit_test(menu_lang_test SOURCES test/lang_test.cpp LIBS vq_menu_theme)
vq_unit_test(menu_image_test SOURCES test/image_decode_test.cpp test/image_loader_test.cpp test/picture_files.cpp
  LIBS vq_menu_theme)
vq_unit_test(menu_fonts_test SOURCES test/fonts_test.cpp test/picture_files.cpp LIBS vq_menu_theme)
vq_unit_test(menu_text_fit_test SOURCES test/text_fit_test.cpp test/menu_display.cpp test/picture_files.cpp
  LIBS vq_menu_theme)
vq_unit_test(menu_styles_test SOURCES test/styles_test.cpp test/menu_display.cpp LIBS vq_menu_theme)
vq_integration_test(menu_backgrounds_test SOURCES test/backgrounds_test.cpp test/menu_display.cpp
  test/picture_files.cpp LIBS vq_menu_theme)
