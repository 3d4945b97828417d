# The menu pages: one file per page, the shared page blocks and choice pages, and the
# pages' workers (format, reset, upgrade, wallpaper import, the MMI jobs). They close
# through the shell, which opens them.
file(GLOB MENU_PAGE_SOURCES CONFIGURE_DEPENDS ${MENU_SRC}/pages/*.cpp)
vq_layer(vq_menu_pages DIRS src/pages
  SOURCES ${MENU_PAGE_SOURCES}
  LIBS vq_menu_shell vq_menu_device vq_menu_theme vq_menu_settings vq_devctl_client vq_osd_shm vq_vendor_storage
       vq_sdcard vq_blockdev vq_beeper vq_keyboard_event vq_disp_port vq_fdio vq_rest_note lvgl)

# The page tests' bench: simulated module and device control, a test display, the page
# opened and keyed through the navigation.
set(MENU_PAGE_BENCH_SOURCES test/page_bench.cpp test/menu_display.cpp ${MENU_SHELL_TEST_SOURCES})
vq_integration_test(menu_page_channel_test SOURCES test/page_channel_test.cpp ${MENU_PAGE_BENCH_SOURCES}
  LIBS vq_menu_pages)
vq_integration_test(menu_page_choice_test SOURCES test/page_choice_test.cpp ${MENU_PAGE_BENCH_SOURCES}
  LIBS vq_menu_pages)
vq_integration_test(menu_page_display_test SOURCES test/page_display_test.cpp test/label_check.cpp ${MENU_PAGE_BENCH_SOURCES} test/picture_files.cpp
  LIBS vq_menu_pages)
vq_integration_test(menu_page_led_test SOURCES test/page_led_test.cpp ${MENU_PAGE_BENCH_SOURCES}
  LIBS vq_menu_pages)
vq_integration_test(menu_page_remote_test SOURCES test/page_remote_test.cpp ${MENU_PAGE_BENCH_SOURCES}
  LIBS vq_menu_pages)
vq_integration_test(menu_page_status_test SOURCES test/page_status_test.cpp ${MENU_PAGE_BENCH_SOURCES}
  LIBS vq_menu_pages)
vq_integration_test(menu_page_datetime_test SOURCES test/page_datetime_test.cpp ${MENU_PAGE_BENCH_SOURCES}
  LIBS vq_menu_pages)
vq_integration_test(menu_page_about_test SOURCES test/page_about_test.cpp test/label_check.cpp ${MENU_PAGE_BENCH_SOURCES}
  LIBS vq_menu_pages)
vq_integration_test(menu_page_format_test SOURCES test/page_format_test.cpp ${MENU_PAGE_BENCH_SOURCES}
  LIBS vq_menu_pages)
vq_integration_test(menu_page_reset_test SOURCES test/page_reset_test.cpp test/label_check.cpp ${MENU_PAGE_BENCH_SOURCES}
  LIBS vq_menu_pages)
vq_integration_test(menu_page_upgrade_test SOURCES test/page_upgrade_test.cpp ${MENU_PAGE_BENCH_SOURCES}
  LIBS vq_menu_pages)
vq_integration_test(menu_page_wallpaper_test SOURCES test/page_wallpaper_test.cpp ${MENU_PAGE_BENCH_SOURCES} test/picture_files.cpp
  LIBS vq_menu_pages)
vq_integration_test(menu_page_mmi_test SOURCES test/page_mmi_test.cpp ${MENU_PAGE_BENCH_SOURCES}
  LIBS vq_menu_pages)
vq_integration_test(menu_page_format_board_test SOURCES test/page_format_board_test.cpp ${MENU_PAGE_BENCH_SOURCES}
  LIBS vq_menu_pages TIMEOUT 300)
vq_integration_test(menu_page_mmi_program_test SOURCES test/page_mmi_program_test.cpp test/menu_program.cpp
  test/panel_snapshot.cpp LIBS vq_vendor_storage PNG::PNG)
