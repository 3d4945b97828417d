# The menu shell: navigation and the page framework, the page table with the page
# modules, the tab bar, the list and the video list, and app_init.
file(GLOB MENU_PAGE_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/pages/*.cpp)
# Pages built in their own libraries (pages1.cmake).
list(FILTER MENU_PAGE_SOURCES EXCLUDE REGEX "/page_(blocks|channel|choice|codec|duration|language|power|3d)\\.cpp$")
list(FILTER MENU_PAGE_SOURCES EXCLUDE REGEX "/page_(format|reset)[a-z_]*\\.cpp$") # pages4.cmake
list(FILTER MENU_PAGE_SOURCES EXCLUDE REGEX "/page_(display|led|remote)[a-z_]*\\.cpp$") # pages2.cmake
list(FILTER MENU_PAGE_SOURCES EXCLUDE REGEX "/page_(status|datetime|about)[a-z_]*\\.cpp$") # pages3.cmake
list(FILTER MENU_PAGE_SOURCES EXCLUDE REGEX "/page_(upgrade|wallpaper|files)[a-z_]*\\.cpp$") # pages5.cmake
list(FILTER MENU_PAGE_SOURCES EXCLUDE REGEX "/page_mmi[a-z_]*\\.cpp$") # pages6.cmake
vq_component(vq_menu_shell
  SOURCES src/nav.cpp src/menu_rows.cpp src/page_table.cpp src/video_list.cpp src/app_ui.cpp src/tab_bar.cpp src/menu_list.cpp
          ${MENU_PAGE_SOURCES}
  LIBS vq_menu_base vq_menu_backend vq_disp_port vq_vendor_storage vq_devctl_client vq_osd_shm lvgl vq_menu_pages1 vq_menu_pages2
       vq_menu_pages3 vq_menu_pages4 vq_menu_pages5 vq_menu_pages6)
target_include_directories(vq_menu_shell PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR}/src/pages)

vq_integration_test(menu_nav_test SOURCES test/nav_test.cpp test/shell_fakes.cpp test/video_files.cpp LIBS vq_menu_shell)
vq_integration_test(menu_video_list_test SOURCES test/video_list_test.cpp test/shell_fakes.cpp test/video_files.cpp
  LIBS vq_menu_shell)
vq_integration_test(menu_shell_test SOURCES test/shell_test.cpp test/label_check.cpp test/shell_fakes.cpp test/video_files.cpp
  test/menu_display.cpp LIBS vq_menu_shell)
