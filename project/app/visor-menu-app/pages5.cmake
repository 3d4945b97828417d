# Menu pages V: the firmware upgrade page and the wallpaper pages. They close through the shell, which opens them.
vq_component(vq_menu_pages5
  SOURCES src/pages/page_upgrade.cpp src/pages/page_upgrade_archive.cpp src/pages/page_upgrade_bcb.cpp
          src/pages/page_wallpaper.cpp src/pages/page_wallpaper_import.cpp src/pages/page_wallpaper_scan.cpp
          src/pages/page_wallpaper_copy.cpp src/pages/page_files.cpp
  LIBS vq_menu_pages1 vq_menu_shell vq_menu_base vq_menu_settings vq_blockdev lvgl)
target_include_directories(vq_menu_pages5 PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR}/src/pages)
# The wallpaper page reaches the display page, whose library reaches back into the shell and
# pages I: one more pass over the page libraries' cycle resolves that chain.
set_property(TARGET vq_menu_pages5 PROPERTY LINK_INTERFACE_MULTIPLICITY 3)

vq_integration_test(menu_page_upgrade_test SOURCES test/page_upgrade_test.cpp test/pages1_board.cpp
  test/menu_display.cpp test/shell_fakes.cpp test/video_files.cpp LIBS vq_menu_pages5)
vq_integration_test(menu_page_wallpaper_test SOURCES test/page_wallpaper_test.cpp test/pages1_board.cpp
  test/menu_display.cpp test/shell_fakes.cpp test/video_files.cpp test/picture_files.cpp LIBS vq_menu_pages5)
