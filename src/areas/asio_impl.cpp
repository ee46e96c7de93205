// Asio's and Beast's own code, compiled once for the whole program: every other file that uses
// them sees only declarations (BOOST_ASIO_SEPARATE_COMPILATION, BOOST_BEAST_SEPARATE_COMPILATION).
#include <utility>  // g++ 12 needs it before Asio's coroutine headers

#include <boost/asio/impl/src.hpp>
#include <boost/asio/ssl/impl/src.hpp>
#include <boost/beast/src.hpp>
