# Menu pages V: the firmware upgrade page and the wallpaper pages. They close through the shell, which opens them.
vq_component(vq_menu_pages5
  SOURCES src/pages/page_upgrade.cpp src/pages/page_wallpaper.cpp src/pages/page_wallpaper_import.cpp
  LIBS vq_menu_pages1 vq_menu_shell vq_menu_base vq_menu_settings lvgl)
target_include_directories(vq_menu_pages5 PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR}/src/pages)
