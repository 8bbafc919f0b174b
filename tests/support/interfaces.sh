# Network interfaces for the tests and the benchmark that play a machine's
# networks inside a network namespace of their own (as root). Sourced, it only
# defines:
#
#   add NAME ADDRESS/BITS
#
# which makes the interface NAME, up, with that one address: a dummy link where
# the kernel has them, else one end of a veth pair whose other end is up too.
peers=0
add() {
  peers=$((peers + 1))
  ip link add "$1" type dummy 2>/dev/null || ip link add "$1" type veth peer name "peer$peers"
  ip link set "$1" up
  ip link set "peer$peers" up 2>/dev/null || true
  ip addr add "$2" dev "$1"
}
