#!/bin/sh
# Dask workers for corrkit started by SLURM, one per task, against a
# scheduler that is already running (dask scheduler --scheduler-file FILE
# on a host the compute nodes reach), over mutual TLS:
#
#   sbatch --ntasks=8 --cpus-per-task=4 --mem-per-cpu=4G \
#          scripts/dask-workers.sbatch /shared/scheduler.json /shared/certs
#
# FILE is the scheduler file on a file system the nodes share; CERTS the
# folder of scripts/make-cluster-certs (ca.pem, worker.pem, worker-key.pem).
# Each worker gets its task's CPUs as threads and, unless
# CORRKIT_WORKER_MEMORY says otherwise, its share of the job's memory.
# Cancelling the job (scancel) stops the workers; a corrkit call running on
# them recomputes the blocks of a worker that went away on the others.
#SBATCH --job-name=corrkit-dask-workers
#SBATCH --ntasks=2
#SBATCH --cpus-per-task=2
set -eu

if [ $# -ne 2 ]; then
  echo "usage: sbatch [options] dask-workers.sbatch SCHEDULER_FILE CERTS_DIR" >&2
  exit 2
fi
scheduler_file="$1"
certs="$2"
# Dask's own command, under its older name where the dask command lacks it.
if dask worker --help >/dev/null 2>&1; then
  set -- dask worker
else
  set -- dask-worker
fi
exec srun "$@" --scheduler-file "$scheduler_file" --nthreads "${SLURM_CPUS_PER_TASK:-1}" \
  --memory-limit "${CORRKIT_WORKER_MEMORY:-auto}" --no-nanny --no-dashboard --death-timeout 120 \
  --tls-ca-file "$certs/ca.pem" --tls-cert "$certs/worker.pem" --tls-key "$certs/worker-key.pem"
