# cmake -DFROM=file -DTO=file -P CopyIfPresent.cmake: copies FROM to TO when
# FROM exists, and removes a copy left at TO when it does not.
if(EXISTS "${FROM}")
  file(COPY_FILE "${FROM}" "${TO}" ONLY_IF_DIFFERENT)
else()
  file(REMOVE "${TO}")
endif()
