namespace orvex {}
