# expect.sh - sourced by the benchmarks that boot our test programs
# (bench/fast-load.sh, bench/turbo-chain.sh, bench/rectest.sh): what each
# program of progs/ (as build-prog.sh builds it) writes to H:RESULT when
# it has loaded and run right, in `expect`; hello shows its greeting on
# the screen instead.  tests/emu/CMakeLists.txt says the same to ctest.

declare -A expect=(
    [tiny]="TINY OK" [norun]="NORUN OK" [multiseg]="OK LOG 61S2 STAGE 3"
    [lowmem]="LOWMEM OK" [cprog-atari]="C CRC 0F69 PRIMES 669 SQUARES 333833500"
    [cprog-atarixl]="C CRC 0F69 PRIMES 669 SQUARES 333833500"
    [bigdata]="BIGMEM OK" [noise]="NOISE OK" [bigmem]="BIGMEM OK")

# expectation PROG: sets `what`, run-scenario.sh's options that pass only
# when PROG has run right.
expectation() {
    if [ "$1" = hello ]; then
        what=(--expect-screen "HELLO FROM TAPEFAB")
    else
        what=(--expect "${expect[$1]}")
    fi
}
