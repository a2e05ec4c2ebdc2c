# Compile settings shared by every target of the project.
add_library(tavrisk_settings INTERFACE)
target_compile_features(tavrisk_settings INTERFACE cxx_std_20)
target_compile_definitions(tavrisk_settings INTERFACE
    QT_NO_CAST_FROM_ASCII
    QT_NO_CAST_TO_ASCII
    QT_NO_URL_CAST_FROM_STRING
    QT_DISABLE_DEPRECATED_UP_TO=0x060000)
target_compile_options(tavrisk_settings INTERFACE
    -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast -Wcast-align
    -Woverloaded-virtual -Wformat=2
    $<$<BOOL:${TAVRISK_WERROR}>:-Werror>)

if(TAVRISK_SANITIZE)
    target_compile_options(tavrisk_settings INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer
                                                      -fno-sanitize-recover=undefined)
    target_link_options(tavrisk_settings INTERFACE -fsanitize=address,undefined)
endif()
if(TAVRISK_FUZZ)
    target_compile_options(tavrisk_settings INTERFACE -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
    target_link_options(tavrisk_settings INTERFACE -fsanitize=address,undefined)
endif()
