# VELTARA_SANITIZE=address,undefined builds everything with those sanitizers, so that the
# unit tests run under them; VELTARA_SANITIZE=thread (alone: it does not mix with address)
# checks what threads share. Applied globally: a library and its tests must agree.
if(VELTARA_SANITIZE)
    if(MSVC)
        message(FATAL_ERROR "VELTARA_SANITIZE is for GCC and Clang")
    endif()
    if(VELTARA_SANITIZE MATCHES "thread" AND VELTARA_SANITIZE MATCHES "address")
        message(FATAL_ERROR "VELTARA_SANITIZE: thread cannot be combined with address")
    endif()
    add_compile_options(-fsanitize=${VELTARA_SANITIZE} -fno-omit-frame-pointer
                        -fno-sanitize-recover=all)
    add_link_options(-fsanitize=${VELTARA_SANITIZE})
    # Bounds checks of the standard containers and spans, which the sanitizers cannot see
    # inside a live buffer.
    add_compile_definitions(_GLIBCXX_ASSERTIONS)
endif()
