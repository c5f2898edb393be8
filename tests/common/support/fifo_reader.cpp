#include "support/fifo_reader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace vorelspin::testing {

FifoReader::FifoReader(std::filesystem::path path) : path_(std::move(path)) {
    if (mkfifo(path_.c_str(), 0600) != 0) {
        ADD_FAILURE() << "cannot make the FIFO " << path_ << ": " << std::strerror(errno);
        return;
    }
    reader_ = std::thread([this] {
        const int descriptor = ::open(path_.c_str(), O_RDONLY);
        if (descriptor >= 0) {
            char buffer[65536];
            ssize_t got = 0;
            while ((got = ::read(descriptor, buffer, sizeof buffer)) > 0) {
                received_.append(buffer, static_cast<std::size_t>(got));
            }
            ::close(descriptor);
        }
        done_ = true;
    });
}

FifoReader::~FifoReader() {
    take();
}

std::string FifoReader::take() {
    if (reader_.joinable()) {
        // Opening the writing end lets a reader still waiting in open() go
        // on to the end at once. It fails until the reader has reached its
        // open(), and once the reader is gone.
        while (!done_) {
            const int unblock = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK);
            if (unblock >= 0) {
                ::close(unblock);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        reader_.join();
    }
    return received_;
}

}  // namespace vorelspin::testing
