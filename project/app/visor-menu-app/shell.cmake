# The menu shell: navigation and the page framework, the tab bar, the list and its rows,
# the video list, app_init and the texts rebuilt after a language change.
vq_layer(vq_menu_shell DIRS src/shell
  SOURCES src/shell/nav.cpp src/shell/menu_rows.cpp src/shell/video_list.cpp src/shell/app_ui.cpp
          src/shell/tab_bar.cpp src/shell/menu_list.cpp src/shell/app_texts.cpp src/shell/app_hooks.cpp
          src/shell/page_host.cpp
  LIBS vq_menu_device vq_menu_theme vq_menu_settings vq_disp_port vq_vendor_storage vq_devctl_client vq_osd_shm
       vq_keyboard_event lvgl)

# Stand-ins for the app's part that the shell's and the pages' tests install.
set(MENU_SHELL_TEST_SOURCES test/shell_fakes.cpp test/video_files.cpp)
# The navigation test checks the app's page table too.
vq_integration_test(menu_nav_test SOURCES test/nav_test.cpp ${MENU_SHELL_TEST_SOURCES} LIBS vq_menu_shell vq_menu_app)
vq_integration_test(menu_video_list_test SOURCES test/video_list_test.cpp ${MENU_SHELL_TEST_SOURCES}
  LIBS vq_menu_shell)
vq_integration_test(menu_shell_test SOURCES test/shell_test.cpp test/label_check.cpp ${MENU_SHELL_TEST_SOURCES}
  test/menu_display.cpp LIBS vq_menu_shell vq_menu_pages)
vq_unit_test(menu_app_texts_test SOURCES test/app_texts_test.cpp test/menu_display.cpp LIBS vq_menu_shell)
