vs_2_x
dcl_position0 v0
dcl_color0 v4
dcl_normal0 v3
dcl_position1 v14
dcl_normal1 v15
mul r3, v0, c[6].x
mad r3, v14, c[6].y, r3
mul r5, v3, c[6].x
mad r5, v15, c[6].y, r5
mov r3.w, v0.w
m4x4 oPos.xyzw, r3, c[0]
add r11, v4, c[4]
mul oD0, r11, c[5]
dp3 r9.x, r5, c[7]
dp3 r9.y, r5, c[8]
mov oT0.xy, v5
add oT1.xy, r9.xy, v5.xy
add r7.xyz, c[9].xyz, -r3.xyz
dp3 r7.w, r7, r7
rsq r7.w, r7.w
mul r7.xyz, r7, r7.w
dp3 r7.w, r7, r5
add r7.w, r7.w, r7.w
mad r7, r7.w, r5, -r7
dp3 oT2.x, r7, c[10]
dp3 oT2.y, r7, c[11]
dp3 oT2.z, r7, c[12]
